" Vim syntax file for kova programs: each word coloured as kova reads it
" (kova index gives the same classes; the editors' tests compare them).
" A word is what lies between blanks (space, tab, CR), so a word's items
" start at a line's start or after a blank. A value is a name where it may
" be one (ffffffff and a are labels), a byte where it is two hex digits,
" else a number. Later items win where several start at one place.
if exists("b:current_syntax")
  finish
endif

" The values of plain words, past any leading slashes: label, number, byte.
syn match kovaLabelReference "\%(^\|[ \t\r]\@1<=\)[#"%*+<]\@!/*[^ \t\r/]\+" contains=kovaLeadingSlashes
syn match kovaNumber "\%(^\|[ \t\r]\@1<=\)[#"%*+<]\@!/*\%([-0-9][^ \t\r/]*\|[^ \t\r/]\{2}\)\%([/ \t\r]\|$\)\@=" contains=kovaLeadingSlashes
syn match kovaByte "\%(^\|[ \t\r]\@1<=\)[#"%*+<]\@!/*[0-9a-f]\{2}\%([/ \t\r]\|$\)\@=" contains=kovaLeadingSlashes
syn match kovaLeadingSlashes "\%(^\|[ \t\r]\@1<=\)/\+" contained

" Metadata: each component after a '/' that follows a value.
syn match kovaMetadata "\%([^ \t\r]/\)\@2<=[^ \t\r/]\+"
syn match kovaOperand "\%([^ \t\r]/\)\@2<=\%(mod\|rm32\|r32\|subop\|base\|index\|scale\|disp8\|disp16\|disp32\|imm8\|imm16\|imm32\)\%([/ \t\r]\|$\)\@="

" The shorthand: %reg, then *name (a register, else a value), then *(...).
syn match kovaRegister "\%(\%(^\|[ \t\r]\)%\)\@2<=[^ \t\r/]\+"
syn match kovaIndirectLabel "\%(\%(^\|[ \t\r]\)\*\)\@2<=[^ \t\r/]\+"
syn match kovaIndirectNumber "\%(\%(^\|[ \t\r]\)\*\)\@2<=\%([-0-9][^ \t\r/]*\|[^ \t\r/]\{2}\)\%([/ \t\r]\|$\)\@="
syn match kovaIndirectByte "\%(\%(^\|[ \t\r]\)\*\)\@2<=[0-9a-f]\{2}\%([/ \t\r]\|$\)\@="
syn match kovaIndirectRegister "\%(\%(^\|[ \t\r]\)\*\)\@2<=\%(e[abcd]x\|e[sb]p\|e[sd]i\|[abcd][lh]\|xmm[0-7]\)\%([/ \t\r]\|$\)\@="
syn region kovaAddress start="\%(^\|[ \t\r]\@1<=\)\*(" end=")\|$" contains=kovaAddressRegister,kovaAddressNumber,kovaAddressOperator
syn match kovaAddressNumber "[0-9A-Za-z]\@1<!\%(0x[0-9a-f]*\|[0-9a-f]\+\)[0-9A-Za-z]\@!" contained
syn match kovaAddressRegister "[0-9A-Za-z]\@1<!\%(e[abcd]x\|e[sb]p\|e[sd]i\)[0-9A-Za-z]\@!" contained
syn match kovaAddressOperator "<<\|+\|-" contained
" '+' and '<' stand only inside *(...).
syn match kovaMisplacedOperator "\%(^\|[ \t\r]\@1<=\)[+<][^ \t\r]*"

" A string runs to its closing quote or to the line's end, never further;
" a comment to the line's end. CRs that end a line are no part of either.
syn region kovaString start=+\%(^\|[ \t\r]\@1<=\)"+ skip=+\\.+ end=+"\|\ze\r*$+ contains=kovaEscape
syn match kovaEscape +\\.+ contained

" A label's definition (the first word, ending in ':') and a header.
syn match kovaLabel "^[ \t\r]*\zs[^ \t\r#"%*+<][^ \t\r]*\ze:\%([ \t\r]\|$\)"
syn match kovaHeader "^[ \t\r]*\zs==\%([ \t\r]\|$\)\@=" nextgroup=kovaSegmentName skipwhite
syn match kovaSegmentName "[^ \t\r#"%*][^ \t\r]*" contained nextgroup=kovaSegmentAddress skipwhite
syn match kovaSegmentAddress "[^ \t\r#"%*][^ \t\r]*" contained
syn match kovaComment "\%(^\|[ \t\r]\@1<=\)#.\{-}\ze\r*$" contains=@Spell

hi def link kovaComment Comment
hi def link kovaHeader Keyword
hi def link kovaSegmentName Structure
hi def link kovaSegmentAddress Number
hi def link kovaLabel Label
hi def link kovaLabelReference Identifier
hi def link kovaLeadingSlashes Delimiter
hi def link kovaByte Number
hi def link kovaNumber Number
hi def link kovaMetadata Comment
hi def link kovaOperand Type
hi def link kovaRegister Special
hi def link kovaIndirectLabel Identifier
hi def link kovaIndirectNumber Number
hi def link kovaIndirectByte Number
hi def link kovaIndirectRegister Special
hi def link kovaAddress Operator
hi def link kovaAddressRegister Special
hi def link kovaAddressNumber Number
hi def link kovaAddressOperator Operator
hi def link kovaMisplacedOperator Error
hi def link kovaString String
hi def link kovaEscape SpecialChar

let b:current_syntax = "kova"
