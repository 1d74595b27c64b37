" Loaded by vim_syntax.sh on each example: the file type is found, the
" syntax file loads without an error, and each header, label and comment
" line starts with its own group. Writes the failures, then quits with 1
" where there are any.
let s:failures = []
if &filetype !=# 'kova' || get(b:, 'current_syntax', '') !=# 'kova' || v:errmsg !=# ''
  call add(s:failures, expand('%') . ': filetype ' . &filetype . ', syntax ' . get(b:, 'current_syntax', '') . ', ' . v:errmsg)
endif
for s:n in range(1, line('$'))
  let s:text = getline(s:n)
  let s:column = match(s:text, '\S') + 1
  let s:want = s:text =~# '^\s*==\s' ? 'kovaHeader' : s:text =~# '^\s*#' ? 'kovaComment' : s:text =~# '^\S\+:\s*$' ? 'kovaLabel' : ''
  if s:want !=# '' && synIDattr(synID(s:n, s:column, 1), 'name') !=# s:want
    call add(s:failures, expand('%') . ':' . s:n . ': ' . synIDattr(synID(s:n, s:column, 1), 'name') . ', not ' . s:want)
  endif
endfor
if !empty(s:failures)
  call writefile(s:failures, '/dev/stderr')
  cquit 1
endif
quit
