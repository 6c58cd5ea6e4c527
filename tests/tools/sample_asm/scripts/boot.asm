; The sample game's boot script, global script 1: the engine starts it when
; the game starts. It enters the hall (room 1), counts a loop, computes with
; the arithmetic opcodes, starts script 2, spans frames with break-here and
; delay, and leaves its results in global variables 100 to 110, so that a
; headless run with --dump-vars shows them. It turns the player's input on:
; the lamp is the player's to light (scripts/input.asm). Script 4, the
; narrator, prints the title.

.var count    = g100    ; the loop's counter: 10
.var sum      = g101    ; 1 + 2 + ... + 10 = 55
.var formula  = g102    ; (55 * 3 - 7) / 2 = 79
.var quotient = g103    ; -1000 / 7 = -142 (division truncates toward zero)
.var bits     = g104    ; 100000 * 3 bit-or 5 = 300005
.var frames   = g105    ; frames spanned with break-here: 5
.var delayed  = g106    ; 1 once the delay is over
                        ; g107 and g108 are script 2's (scripts/helper.asm)
.var checks   = g109    ; 7 is one of 3, 7, 9 (1) times 100, plus abs(-25): 125
.var done     = g110    ; 1234 when this script reaches its end

.const helper = 2       ; the number of the helper script
.const narrator = 4     ; the narrator's script
.const painting = 12    ; the painting and the cursor
.const limit  = 10
.const hall   = 1       ; the room
.var min_jiffies = g2   ; the engine's frame period, in sixtieths of a second
.var input_script = g33 ; the script the engine starts with each key and click
.var cutscene_exit_key = g44
.var pause_key = g43    ; the key that opens the pause box
.const key_p = 112      ; the character of the P key
.const input  = 5       ; scripts/input.asm
.const escape = 27
.var sound_callback = g87  ; the script that runs when a sound ends
.const sound_done = 3

; --- sixty frames a second; a script for every sound that ends; the player's
; clicks go to the input script, Escape skips a cutscene and P pauses the game; enter the hall,
; whose entry code places the camera and starts the hum ---
    push-byte 1
    write-var min_jiffies
    push-byte sound_done
    write-var sound_callback
    push-byte input
    write-var input_script
    push-byte escape
    write-var cutscene_exit_key
    push-byte key_p
    write-var pause_key
    cursor-command cursor-on
    cursor-command input-on
    push-byte hall
    load-room

; --- the painting on the wall and the game's cursor (scripts/painting.asm) ---
    push-byte painting
    push-byte 0                 ; no arguments
    start-script 0

; --- the narrator prints the title and a long line (scripts/narrator.asm) ---
    push-byte narrator
    push-byte 0                 ; no arguments
    start-script 0

; --- a counted loop: count = 1..10, sum = 1 + ... + count ---
    push-byte 0
    write-var count
    push-byte 0
    write-var sum
count-loop:
    inc-var count
    push-var sum
    push-var count
    add
    write-var sum
    push-var count
    push-byte limit
    lt
    jump-if count-loop

; --- arithmetic ---
    push-var sum
    push-byte 3
    mul
    push-byte 7
    sub
    push-byte 2
    div
    write-var formula
    push-word -1000
    push-byte 7
    div
    write-var quotient
    push-dword 100000
    push-byte 3
    mul
    push-byte 5
    bit-or
    write-var bits

; --- a list and abs ---
    push-byte 7                 ; the value
    push-byte 3                 ; the list: 3, 7, 9, then its count
    push-byte 7
    push-byte 9
    push-byte 3
    is-any-of
    push-byte 100
    mul
    push-word -25
    abs
    add
    write-var checks

; --- start the helper with one argument, 42; it runs until its first break-here ---
    push-byte helper
    push-byte 42
    push-byte 1                 ; the argument list's count
    start-script 0              ; neither recursive nor freeze-resistant

; --- five frames, one break-here each ---
frame-loop:
    inc-var frames
    break-here
    push-var frames
    push-byte 5
    lt
    jump-if frame-loop

; --- a delay of three jiffies ---
    push-byte 3
    delay
    push-byte 1
    write-var delayed

; --- wait for the helper to end ---
wait-helper:
    push-byte helper
    is-script-running
    jump-unless finish
    break-here
    jump wait-helper

finish:
    push-word 1234
    write-var done

    end-script
