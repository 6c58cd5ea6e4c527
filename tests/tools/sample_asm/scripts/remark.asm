; Global script 6, started by the lamp's code when the lamp comes on: the
; keeper says so above his head, aloud (the talkie line "lamp_on" of
; game.toml), in the talk colour and position the narrator gave him.

.const keeper = 1

    push-byte keeper
    print-actor begin
    print-actor center
    print-actor overhead        ; after center, which clears it
    push-byte keeper
    talk-actor "There. That is better." line=lamp_on
    end-script
