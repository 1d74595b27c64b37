" kova programs: .kova files, and kova.build, the list of a program's sources.
autocmd BufNewFile,BufRead *.kova setfiletype kova
autocmd BufNewFile,BufRead kova.build setfiletype conf
