# Doxygen input filter for the public headers: their comments are plain C
# comments, which Doxygen reads as documentation after this rewrite:
#   the file's first comment               -> /** @file ... */
#   a comment on a line of its own          -> /** ... */  (the next declaration's)
#   a comment after a member or enumerator  -> /**< ... */
# Section rules (/* ---- ... */) stay plain comments. Inside comments, < >
# and # are escaped: the headers mean them as text, not HTML or links.
function escape(text) {
    gsub(/[#<>]/, "\\\\&", text)
    return text
}
# Prints code, then the comment that starts at column at, escaped.
function comment_from(line, at, opener) {
    rest = substr(line, at + 2)
    open = rest !~ /\*\//
    print substr(line, 1, at - 1) opener escape(rest)
}
open { print escape($0); if ($0 ~ /\*\//) open = 0; next }
NR == 1 && /^\/\*/ { comment_from($0, 1, "/** @file"); next }
/^[ \t]*\/\*[ \t]*----/ { print; open = $0 !~ /\*\//; next }
/^[ \t]*\/\*([ \t]|$)/ { comment_from($0, index($0, "/*"), "/**"); next }
/[;,][ \t]*\/\*[ \t]/ && !/^[ \t]*#/ { comment_from($0, index($0, "/*"), "/**<"); next }
{ print }
