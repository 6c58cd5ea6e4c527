; Global script 13, started by the input script with a click's place (l0, l1)
; on the floor or the wall: a click on the painting (80 x 60 pixels at 248,
; 150) takes a picture of it as the screen shows it, a new Wiz image (image 3,
; captured from the front buffer), and pins that picture on the wall left of
; the door, at 8, 180. g130 counts the pictures taken.

.var x = l0
.var y = l1
.var photos = g130
.const photo = 3
.const left = 248
.const top = 150
.const right = 327
.const bottom = 209

    push-var x
    push-word left
    lt
    jump-if done
    push-var x
    push-word right
    gt
    jump-if done
    push-var y
    push-word top
    lt
    jump-if done
    push-var y
    push-word bottom
    gt
    jump-if done
    push-byte photo
    push-word left
    push-word top
    push-word right
    push-word bottom
    capture-wiz
    push-byte photo
    push-byte 8
    push-word 180
    push-byte 0
    draw-wiz
    inc-var photos
done:
    end-script
