" Loaded by word_classes.cjs: for each file named in g:kova_files, read as
" bytes (no line-end conversion), writes "F FILE" and, for each line,
" "L N GROUP:COUNT,..." with the syntax group of each byte, run by run, to
" g:kova_out.
let s:out = []
" Every byte: past 'synmaxcol' (3000 by default) Vim colours nothing.
set synmaxcol=0
for s:file in readfile(g:kova_files)
  if s:file ==# ''
    continue
  endif
  execute 'silent edit ++ff=unix ++enc=utf-8 ++bad=keep ' . fnameescape(s:file)
  set filetype=kova
  call add(s:out, 'F ' . s:file)
  for s:n in range(1, line('$'))
    let s:runs = []
    let s:last = -1
    let s:count = 0
    for s:c in range(1, strlen(getline(s:n)))
      let s:id = synID(s:n, s:c, 1)
      if s:id != s:last && s:count > 0
        call add(s:runs, synIDattr(s:last, 'name') . ':' . s:count)
        let s:count = 0
      endif
      let s:last = s:id
      let s:count += 1
    endfor
    if s:count > 0
      call add(s:runs, synIDattr(s:last, 'name') . ':' . s:count)
    endif
    call add(s:out, 'L ' . s:n . ' ' . join(s:runs, ','))
  endfor
  silent bwipeout!
endfor
call writefile(s:out, g:kova_out)
quit
