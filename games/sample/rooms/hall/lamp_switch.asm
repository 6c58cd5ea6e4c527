; The lamp's code for verb 1 (the switch): from off (state 1) to on
; (state 2) and back, with the switch's click; when it comes on, the keeper
; says so above his head (the talkie line "lamp_on" of game.toml). g111
; keeps the lamp's state for --dump-vars.

.const lamp = 2
.const click = 3
.const keeper = 1
.var lamp_state = g111

    push-byte lamp
    push-byte 3
    push-byte lamp
    get-state
    sub                         ; 3 - state: 1 becomes 2, 2 becomes 1
    set-state
    push-byte lamp
    push-byte lamp
    get-state
    draw-object state
    push-byte click
    start-sound sound
    start-sound end
    push-byte lamp
    get-state
    write-var lamp_state
    push-var lamp_state
    push-byte 2
    eq
    jump-unless done
    push-byte keeper
    print-actor begin
    print-actor center
    print-actor overhead        ; after center, which clears it
    push-byte keeper
    talk-actor "There. That is better." line=lamp_on
done:
    end-script
