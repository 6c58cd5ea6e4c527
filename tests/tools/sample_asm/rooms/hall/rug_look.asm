; The rug's code for verb 1 (a look), started by the input script when a
; click lands on the rug. The rug (object 3) has no picture of its own: it is
; the oval painted on the hall's floor, and its click area is the hall's
; polygon 3, a diamond over the oval, rather than a rectangle. The keeper
; says so above his head, as he greets the player. g150 counts the looks for
; --dump-vars.

.const keeper = 1
.const keeper_colour = 56   ; his talk colour, an orange
.var looks = g150

    inc-var looks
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
    talk-actor "A rug from the old country. Mind the worn patch."
    end-script
