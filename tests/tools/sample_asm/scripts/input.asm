; Global script 5, the input script: the engine starts it with every key and
; click while user input is on (variable 33 names it, set by the boot
; script). Its arguments: l0 the kind (2 a click, 4 a key), l1 the key, l2
; the button (1 left, 2 right), l3 and l4 the click's place on the screen.
; A click on the lamp walks the keeper to it and switches it; a click
; anywhere else walks him there, along the walk boxes (the engine brings a
; point off the floor to the nearest floor). g117 and g118 keep the last
; place he was sent to, g119 counts the clicks. The N key asks the player's
; name in the input box: g120 keeps its length and g121 its first character.

.const keeper = 1
.const lamp = 2
.const switch = 1
.const rug = 3
.const look = 1
.const face_right = 249
.const photo = 13
.var kind = l0
.var x = l3
.var y = l4
.var target_x = g117
.var target_y = g118
.var clicks = g119
.var key = l1
.var name = g122                ; the name typed, a string
.var name_length = g120
.var name_first = g121
.const key_n = 110

    push-var kind
    push-byte 4
    eq
    jump-unless click
    push-var key                ; keys: N asks the name; Escape is the cutscene's,
    push-byte key_n             ; P the pause box's, the others do nothing
    ne
    jump-if done
    push-string "What is your name?"
    push-word -1
    input-dialog
    write-var name
    push-var name
    string-length
    write-var name_length
    push-byte 0
    read-array name
    write-var name_first
    jump done
click:
    push-var kind
    push-byte 2
    ne
    jump-if done
    inc-var clicks
    push-var x                  ; the rug answers a click inside its polygon,
    push-var y                  ; then the keeper walks there like on the floor
    object-at
    push-byte rug
    eq
    jump-unless lamp_or_floor
    push-byte rug
    push-byte look
    push-byte 0                 ; no arguments
    start-object 0
lamp_or_floor:
    push-var x
    push-var y
    object-at
    push-byte lamp
    eq
    jump-unless floor

; --- the lamp: walk to its walk-to point (object-x and object-y give it;
; walk-actor-to-object takes numbers below 17 for actors), wait until he
; stands there, face it, switch it ---
    push-byte keeper
    push-byte lamp
    object-x
    push-byte lamp
    object-y
    walk-actor-to
walking:
    push-byte keeper
    wait actor walking
    push-byte keeper
    push-byte face_right        ; the turn chore (62), facing right
    animate-actor
    push-byte lamp
    push-byte switch
    push-byte 0                 ; no arguments
    start-object 0
    jump done

floor:
    push-byte photo             ; a click on the painting takes a picture of it (scripts/photo.asm)
    push-var x
    push-var y
    push-byte 2
    start-script 0
    push-var x
    write-var target_x
    push-var y
    write-var target_y
    push-byte keeper
    push-var x
    push-var y
    walk-actor-to
done:
    end-script
