; Global script 4, the narrator, started by the boot script once the hall is
; entered. It prints the game's title centred at the top of the hall, waits
; until the talk time has taken it away, lets the keeper (actor 1) greet the
; player above his head in his talk colour while his talk chore plays, then
; says a long line that the engine wraps to the screen's width, and waits for
; each in turn. The keeper's line is spoken too (the talkie line "greeting" of
; game.toml); its text stays while he speaks. The text is drawn with charset
; 1, DejaVu Sans built by the packer (game.toml).

.const charset      = 1
.const title_colour = 57    ; a warm yellow of the hall's palette
.const line_colour  = 75    ; a pale grey
.const keeper       = 1     ; the keeper, placed by the hall's entry code
.const keeper_colour = 56   ; his talk colour, an orange
.var talk_delay_unit = g48  ; jiffies a printed character stays on screen
.var text_with_speech = g47 ; 1: spoken lines are shown as text too

    push-byte 10
    wait-frames             ; the hall's first ten frames go by without text
    push-byte charset
    cursor-command charset
    push-byte 2
    write-var talk_delay_unit
    push-byte 1
    write-var text_with_speech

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

; --- the keeper speaks, centred above his head, 100 rows over his feet ---
    push-byte keeper
    actor-command select
    push-byte keeper_colour
    actor-command talk-colour
    push-byte 0
    push-word -100
    actor-command talk-position
    push-byte keeper
    print-actor begin
    print-actor center
    print-actor overhead        ; after center, which clears it
    print-actor save            ; talk-actor starts from these settings
    push-byte keeper
    talk-actor "Good evening. Mind the door, it sticks." line=greeting
    wait message

; --- a line longer than the screen is wide: it breaks at spaces ---
    print-line begin
    print-line left             ; the keeper's saved settings centred the talk slot
    push-byte 20
    push-word 380
    print-line at
    push-byte line_colour
    print-line color
    print-line text "The hall is quiet tonight. A lamp waits on the table by the window, and the old door creaks open as if someone had just left in a hurry."
    wait message
    end-script
