; Global script 2, started by the boot script with one argument (local
; variable 0). It writes twice its argument and counts three frames.

.var doubled = g107     ; 2 * 42 = 84
.var ticks   = g108     ; 3 after three frames

    push-var l0
    push-byte 2
    mul
    write-var doubled
tick:
    inc-var ticks
    break-here
    push-var ticks
    push-byte 3
    lt
    jump-if tick
    end-script
