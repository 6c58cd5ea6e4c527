; Global script 12, started by the boot script once the hall is entered: the
; game's own cursor (image 2, an arrow in the hall's colours, made in colour
; form) and the painting on the hall's wall (image 1, a Wiz image drawn into
; the background). The hall is being drawn in the frame it is entered, so the
; painting waits in the Wiz queue and goes on the wall after the room's
; picture and objects. Both pictures come from make_images.py.
;
; It then stays, one step a frame, to put the pictures back after a load: a
; loaded game redraws the hall from its room picture, which holds neither the
; painting nor a photo pinned by scripts/photo.asm. It counts its frames in
; two places: its own local, which a load brings back as it was saved, and
; g6, which the engine keeps across a load. Once they differ, a load has
; come between; the count goes on from g6, so that it never repeats itself
; in the running game.

.const painting = 1
.const cursor = 2
.const photo = 3
.const painting_x = 248     ; the painting's top left corner on the wall
.const painting_y = 150
.const photo_x = 8          ; where scripts/photo.asm pins its picture
.const photo_y = 180
.var stamp = l0             ; this script's frame count, as a save holds it
.var kept = g6              ; the same count, kept by the engine across a load
.var photos = g130          ; pictures taken by scripts/photo.asm

    push-byte cursor
    cursor-command image-form-1
draw:
    push-byte painting
    push-word painting_x
    push-word painting_y
    push-byte 0                 ; no flags: drawn into the background, then shown
    draw-wiz
    push-var photos
    jump-unless watch
    push-byte photo
    push-byte photo_x
    push-word photo_y
    push-byte 0
    draw-wiz
watch:
    inc-var stamp
    push-var stamp
    write-var kept
    break-here
    push-var kept
    push-var stamp
    eq
    jump-if watch
    push-var kept               ; a load came between: go on counting from
    write-var stamp             ; where the running game was
    jump draw
