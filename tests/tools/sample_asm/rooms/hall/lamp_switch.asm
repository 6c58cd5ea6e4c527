; The lamp's code for verb 1 (the switch): from off (state 1) to on
; (state 2) and back, with the switch's click; when it comes on, the keeper
; says so (global script 6). g111 keeps the lamp's state for --dump-vars.

.const lamp = 2
.const click = 3
.const remark = 6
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
    push-byte remark
    push-byte 0                 ; no arguments
    start-script 0
done:
    end-script
