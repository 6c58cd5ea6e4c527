; Global script 12, started by the boot script once the hall is entered: the
; game's own cursor (image 2, an arrow in the hall's colours, made in colour
; form) and the painting on the hall's wall (image 1, a Wiz image drawn into
; the background). The hall is being drawn in the frame it is entered, so the
; painting waits in the Wiz queue and goes on the wall after the room's
; picture and objects. Both pictures come from make_images.py.

.const painting = 1
.const cursor = 2
.const painting_x = 248     ; the painting's top left corner on the wall
.const painting_y = 150

    push-byte cursor
    cursor-command image-form-1
    push-byte painting
    push-word painting_x
    push-word painting_y
    push-byte 0                 ; no flags: drawn into the background, then shown
    draw-wiz
    end-script
