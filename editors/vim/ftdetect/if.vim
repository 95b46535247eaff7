" Files ending in .if are IF protocol specifications.
autocmd BufRead,BufNewFile *.if setfiletype if
