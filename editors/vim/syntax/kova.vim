" Vim syntax file for kova programs: segment headers, labels, byte words and
" numbers, metadata, the operand shorthand, string literals and comments.
" A word is what lies between blanks, as the tools read it, so every match
" starts at a line's start or after a blank.
if exists("b:current_syntax")
  finish
endif

syn match kovaLabelReference "\%(^\|\s\)\zs[^ \t/#"0-9-][^ \t/]*"
syn match kovaNumber "\%(^\|\s\)\zs-\=\%(0x\)\=[0-9a-f]\+\ze\%(/\|\s\|$\)"
syn match kovaByte "\%(^\|\s\)\zs[0-9a-f]\{2}\ze\%(/\|\s\|$\)"
syn match kovaMetadata "/[^ \t/]*" contains=kovaOperand
syn match kovaOperand "/\zs\%(mod\|rm32\|r32\|subop\|base\|index\|scale\|disp8\|disp16\|disp32\|imm8\|imm16\|imm32\)\ze\%(/\|\s\|$\)" contained
syn match kovaRegister "\%(^\|\s\)\zs%[a-z0-9]\+"
syn match kovaIndirect "\%(^\|\s\)\zs\*[^ \t(/]\+" contains=kovaIndirectMark
syn match kovaIndirectMark "\*" contained
syn region kovaAddress start="\%(^\|\s\)\zs\*(" end=")\|$" contains=kovaAddressRegister,kovaAddressNumber,kovaAddressOperator
syn match kovaAddressRegister "\<\%(eax\|ecx\|edx\|ebx\|esp\|ebp\|esi\|edi\)\>" contained
syn match kovaAddressNumber "\<\%(0x\)\=[0-9a-f]\+\>" contained
syn match kovaAddressOperator "<<\|+\|-" contained
syn region kovaString start=+\%(^\|\s\)\zs"+ skip=+\\.+ end=+"+ contains=kovaEscape
syn match kovaEscape +\\.+ contained
syn match kovaLabel "^\s*\zs[^ \t#"]\S*:\ze\%(\s\|$\)"
syn match kovaHeader "^\s*\zs==\ze\s" nextgroup=kovaSegmentName skipwhite
syn match kovaSegmentName "\S\+" contained nextgroup=kovaSegmentAddress skipwhite
syn match kovaSegmentAddress "\S\+" contained
syn match kovaComment "\%(^\|\s\)\zs#.*$" contains=@Spell

hi def link kovaComment Comment
hi def link kovaHeader Keyword
hi def link kovaSegmentName Structure
hi def link kovaSegmentAddress Number
hi def link kovaLabel Label
hi def link kovaLabelReference Identifier
hi def link kovaByte Number
hi def link kovaNumber Number
hi def link kovaMetadata Comment
hi def link kovaOperand Type
hi def link kovaRegister Special
hi def link kovaIndirect Identifier
hi def link kovaIndirectMark Operator
hi def link kovaAddress Operator
hi def link kovaAddressRegister Special
hi def link kovaAddressNumber Number
hi def link kovaAddressOperator Operator
hi def link kovaString String
hi def link kovaEscape SpecialChar

let b:current_syntax = "kova"
