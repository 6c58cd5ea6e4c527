; Global script 3, the sound callback script (variable 87): the engine starts
; it between frames for every sound that ended, with the sound's number and
; its channel. It keeps the last of them and counts them for --dump-vars,
; and starts the hall's music (sound 500, streamed) again when it has ended.

.var last_sound   = g113    ; the sound that ended last
.var last_channel = g114    ; its channel
.var ended        = g115    ; how many sounds have ended
.const music = 500
.const music_channel = 3

    push-var l0
    write-var last_sound
    push-var l1
    write-var last_channel
    inc-var ended
    push-var l0
    push-word music
    eq
    jump-unless done
    push-word music
    start-sound sound
    push-byte music_channel
    start-sound channel
    start-sound end
done:
    end-script
