; Local script 200 of the hall, the opening cutscene: after sixty frames (a
; second) the door (object 1) swings open with its creak. The cutscene exit
; key (Escape, set by the boot script) skips the wait: the override jumps
; to `opened`, and the door opens at once. The new state chooses the door's
; picture; draw-object shows it at once. g112 keeps the door's state for
; --dump-vars.

.const door = 1
.const open = 2
.const creak = 2
.var wait = l0
.var door_state = g112

    push-byte 0                 ; no cutscene arguments
    begin-cutscene
    begin-override
    jump opened                 ; taken only when the player skips
wait-loop:
    inc-var wait
    break-here
    push-var wait
    push-byte 60
    lt
    jump-if wait-loop
opened:
    end-override
    push-byte door
    push-byte open
    set-state
    push-byte door
    push-byte open
    draw-object state
    push-byte creak
    start-sound sound
    start-sound end
    push-byte door
    get-state
    write-var door_state
    end-cutscene
    end-script
