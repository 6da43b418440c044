; Generated automatically by PC app from file:
; @PATH@

	.ifdef	__33EP512MU810
		.include	"p33EP512MU810.inc"
	.else
		.include	"p33FJ256MC710.inc"
	.endif

	.global	_InitIcon
	.global	_TransIcon

	.section	.nbss,bss,near

rBootOffset:	.space	2
rBootPage:	.space	2
rBootByte:	.space	2

	.section .text

_InitIcon:
	push.w    W0
	mov.w     #tblpage(Icon),W0
	mov.w     W0,rBootPage
	mov.w     #tbloffset(Icon),W0
	mov.w     W0,rBootOffset
	clr.w     W0
	mov.w     W0,rBootByte
	pop.w     W0
	return

_TransIcon:
	push.d    W0
	push.d    W2
	push.d    W4
	push      TBLPAG

	mov.w     rBootByte,W4
	mov.w     rBootPage,W3
	mov.w     rBootOffset,W2

lTransferBootBlockLoopTab:
	mov.w     W3,TBLPAG

lTransferBootBlockLoop:
	cp.w      W4,#0
	bra       Z,lLowBootByte
	cp.w      W4,#1
	bra       Z,lMidBootByte
	cp.w      W4,#2
	bra       Z,lHighBootByte
	clr.w     W4

lLowBootByte:
	tblrdl.w  [W2],W5
	mov.b     W5,[W0++]
	inc.w     W4,W4
	dec.w     W1,W1
	bra       NZ,lTransferBootBlockLoop
	bra       lTransferBootBlockExit

lMidBootByte:
	tblrdl.w  [W2],W5
	swap.w    W5
	mov.b     W5,[W0++]
	inc.w     W4,W4
	dec.w     W1,W1
	bra       NZ,lTransferBootBlockLoop
	bra       lTransferBootBlockExit

lHighBootByte:
	tblrdh.w  [W2++],W5
	mov.b     W5,[W0++]
	clr.w     W4
	cp0.w     W2
	bra       NZ,lNoNewBootPage
	inc.w     W3,W3
lNoNewBootPage:
	dec.w     W1,W1
	bra       NZ,lTransferBootBlockLoopTab

lTransferBootBlockExit:
	mov.w     W4,rBootByte
	mov.w     W3,rBootPage
	mov.w     W2,rBootOffset

	pop       TBLPAG
	pop.d     W4
	pop.d     W2
	pop.d     W0
	return

	.section .text
	.pfillvalue 0x00
	.palign  2

Icon:
	.pbyte	0x00,0x09,0x12,0x1B,0x24,0x2D,0x36,0x3F,0x48,0x51,0x5A,0x63,0x6C,0x75,0x7E,0x87	; 0000
	.pbyte	0x90,0x99,0xA2,0xAB,0xB4,0xBD,0xC6,0xCF,0xD8,0xE1,0xEA,0xF3,0xFC,0x05,0x0E,0x17

