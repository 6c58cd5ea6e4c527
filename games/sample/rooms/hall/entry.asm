; The hall's entry code: runs each time the hall is entered. The camera
; looks at the room's middle (the hall is one screen wide), the hall's hum
; loops on sound channel 0, and local script 200 starts to open the door a
; little later.

.const door_opener = 200
.const hum = 5

    push-word 320
    set-camera-at
    push-byte hum
    start-sound sound
    push-byte 0
    start-sound channel
    start-sound loop
    start-sound end
    push-byte door_opener
    push-byte 0                 ; no arguments
    start-script 0
    end-script
