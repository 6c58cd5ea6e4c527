; The hall's entry code: runs each time the hall is entered. The camera
; looks at the room's middle (the hall is one screen wide), the hall's hum
; loops on sound channel 0 and its music (sound 500, streamed from the music
; file) plays on channel 3, the keeper (actor 1, costume 1) stands beside
; the door, and local script 200, the opening cutscene, opens the door a
; little later. The walk boxes give him his plane and his scale. A saved
; game records the hum and the music, and its load starts both again
; (docs/formats.md, "Save games").

.const door_opener = 200
.const hum = 5
.const music = 500
.const keeper = 1
.const hall = 1

    push-byte keeper
    actor-command select
    push-byte 1
    actor-command costume
    push-byte 4                 ; his sound entry 0: the footstep of his walk chore
    push-byte 1
    actor-command sounds
    push-byte 10                ; an animation step every ten frames
    actor-command animation-period
    push-byte keeper            ; beside the door, at the front of the floor
    push-word 256
    push-word 450
    push-byte hall
    put-actor-at
    push-byte keeper
    push-byte 251               ; the stand chore, facing right (chore 63 x 4 + 3)
    animate-actor

    push-word 320
    set-camera-at
    push-byte hum
    start-sound sound
    push-byte 0
    start-sound channel
    start-sound loop
    start-sound end
    push-word music
    start-sound sound
    push-byte 3
    start-sound channel
    start-sound end
    push-byte door_opener
    push-byte 0                 ; no arguments
    start-script 0
    end-script
