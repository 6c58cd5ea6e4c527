; Global script 4, the narrator, started by the boot script once the hall is
; entered. It prints the game's title centred at the top of the hall, waits
; until the talk time has taken it away, then says a long line that the
; engine wraps to the screen's width, and waits for that one too. The text
; is drawn with charset 1, DejaVu Sans built by the packer (game.toml).

.const charset      = 1
.const title_colour = 57    ; a warm yellow of the hall's palette
.const line_colour  = 75    ; a pale grey
.var talk_delay_unit = g48  ; jiffies a printed character stays on screen

    push-byte 10
    wait-frames             ; the hall's first ten frames go by without text
    push-byte charset
    cursor-command charset
    push-byte 2
    write-var talk_delay_unit

; --- the title: 60 + 2 jiffies a character ---
    print-line begin
    push-word 320
    push-byte 16
    print-line at
    push-byte title_colour
    print-line color
    print-line center
    print-line text "Quillmoor: the sample game"
    wait message

; --- a line longer than the screen is wide: it breaks at spaces ---
    print-line begin
    push-byte 20
    push-word 380
    print-line at
    push-byte line_colour
    print-line color
    print-line text "The hall is quiet tonight. A lamp waits on the table by the window, and the old door creaks open as if someone had just left in a hurry."
    wait message
    end-script
