" Quill sources: *.quill
autocmd BufRead,BufNewFile *.quill setfiletype quill
