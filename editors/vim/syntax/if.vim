" Vim syntax file
" Language:    IF, the rule-based protocol specifications that VELOR reads
" Filenames:   *.if
"
" The groups follow VELOR's lexer: a word that begins with a lower-case
" letter or a digit is a constant, one that begins with an upper-case letter
" or "_" is a variable; "%" starts a comment to the end of the line; a word
" that begins with "property" ends what VELOR reads, so the rest of the file
" is shown as unread.

if exists("b:current_syntax")
  finish
endif

let s:cpo_save = &cpo
set cpo&vim

syn case match
" Words are ASCII letters, digits and "_", as in the lexer.
syn iskeyword a-z,A-Z,48-57,_

" Atoms: constants, variables, numbers. The more specific items below are
" defined later, so they win where they match at the same place.
syn match   ifConstant    "\<[a-z][A-Za-z0-9_]*\>"
syn match   ifNumber      "\<[0-9]\+"
syn match   ifVariable    "\<[A-Z_][A-Za-z0-9_]*\>"
syn match   ifFunction    "\<[a-z][A-Za-z0-9_]*\ze("
syn match   ifState       "\<state_[A-Za-z0-9_]\+\>"

" Section headers: "section", one space, the name and a colon.
syn match   ifSection     "\<section \%(typeSymbols\|signature\|types\|equations\|inits\|rules\|intruder\|properties\|attack_states\):"

" Declarations, each followed by its name.
syn keyword ifDeclaration step initial_state attack_state nextgroup=ifDeclName skipwhite
syn match   ifDeclName    "\<[a-z0-9][A-Za-z0-9_]*\>" contained

" Facts and conditions. "equal" is one only when "(" follows it at once.
syn keyword ifFact        iknows secret witness request srequest wrequest gives contains
syn keyword ifCondition   not leq
syn match   ifCondition   "\<equal\ze("

" Operators on messages; xor is always refused by the translation.
syn keyword ifOperator    crypt scrypt pair inv apply exp
syn keyword ifUnsupported xor

" Types of the types section and of the signature.
syn keyword ifType        agent text nat bool protocol_id public_key symmetric_key
syn keyword ifType        message hash_func function fact set

" The intruder, and the message that starts a session.
syn keyword ifSpecial     i start

" Punctuation with a meaning of its own.
syn match   ifSymbol      ":=\|-->\|->\|=>\|&\|\*\|>"
syn match   ifExists      "=\[exists\>"

" Bytes the lexer does not take in a word: every byte above 127.
syn match   ifError       "[^\x00-\x7f]"

" Everything from a word that begins with "property" is not read.
syn region  ifUnread      start="\<property" end="\%$" contains=ifComment

syn keyword ifTodo        contained TODO FIXME XXX
syn match   ifComment     "%.*$" contains=ifTodo,@Spell

hi def link ifComment     Comment
hi def link ifTodo        Todo
hi def link ifSection     PreProc
hi def link ifDeclaration Keyword
hi def link ifDeclName    Function
hi def link ifFact        Statement
hi def link ifCondition   Conditional
hi def link ifState       Structure
hi def link ifOperator    Operator
hi def link ifUnsupported Error
hi def link ifType        Type
hi def link ifSpecial     Special
hi def link ifVariable    Identifier
hi def link ifConstant    Constant
hi def link ifNumber      Number
hi def link ifFunction    Function
hi def link ifSymbol      Delimiter
hi def link ifExists      Keyword
hi def link ifError       Error
hi def link ifUnread      Comment

let b:current_syntax = "if"

let &cpo = s:cpo_save
unlet s:cpo_save
