; Boot sector the kelpra tests put into their images: it prints one line to
; the emulator's debug console (port 0xE9) and stops the emulator through
; the isa-debug-exit device (port 0xF4). It runs the same way as a diskette
; boot sector, an MBR and a no-emulation image, and keeps clear of the
; partition table at 446.
        bits 16
        org 0x7C00
        jmp short start
        nop
        db "KELPRAOK"              ; OEM name, bytes 3..10
        dw 512                     ; bytes per sector
        db 1                       ; sectors per cluster
        dw 1                       ; reserved sectors
        db 2                       ; FATs
        dw 224                     ; root entries
        dw 2880                    ; total sectors, bytes 19..20
        db 0xF0                    ; media descriptor
        dw 9                       ; sectors per FAT
        dw 18                      ; sectors per track
        dw 2                       ; heads
        dd 0                       ; hidden sectors
        dd 0                       ; large sector count
start:
        cli
        xor ax, ax
        mov ds, ax
        mov si, message
.next:
        lodsb
        test al, al
        jz .done
        out 0xE9, al
        jmp .next
.done:
        mov al, 0
        out 0xF4, al
.halt:
        hlt
        jmp .halt
message:
        db "KELPRA BOOT OK", 10, 0
        times 510 - ($ - $$) db 0
        dw 0xAA55
