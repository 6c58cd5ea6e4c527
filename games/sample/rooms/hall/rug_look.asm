; The rug's code for verb 1 (a look), started by the input script when a
; click lands on the rug. The rug (object 3) has no picture of its own: it is
; the oval painted on the hall's floor, and its click area is the hall's
; polygon 3, a diamond over the oval, rather than a rectangle. g150 counts
; the looks for --dump-vars.

.const keeper = 1
.var looks = g150

    inc-var looks
    push-byte keeper
    talk-actor "A rug from the old country. Mind the worn patch."
    end-script
