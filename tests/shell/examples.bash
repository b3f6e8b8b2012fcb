# Sourced by the checks of the man page and the README, which define
# fail() and set binary (the chunklens under test) and source_dir.
#
# check_examples DOCUMENT: runs every example of DOCUMENT and compares what
# it prints with what DOCUMENT shows. The examples come on standard input as
# plain text, each block of them opened by a line "@@BLOCK@@". Each line
# "$ COMMAND" in a block starts an example; the lines up to the next one or
# the end of the block are its output. Only commands that read the files in
# examples/ and write no file are run. A last shown line of "..." means that
# the output is shown in part. The comparison is exact, trailing blanks and
# blank lines included: a reader who copies an example and diffs it against
# the tool's output must find no difference, and the tool ends every hex row
# and raw line with a blank.

# EXPECTED is the shown output, each line ended by a newline.
check_example() {
    local document=$1 command=$2 expected=$3 actual last
    # The x keeps the newlines that end the output, which $(...) would drop.
    actual=$(cd "$source_dir" && PATH="$(dirname "$binary"):$PATH" bash -c "$command" 2>&1 || true
             echo x)
    actual=${actual%x}
    last=${expected%$'\n'}
    last=${last##*$'\n'}
    if [[ $last =~ ^\ *\.\.\.$ ]]; then
        expected=${expected%"$last"$'\n'}
        actual=$(printf '%s' "$actual" | head -n "$(printf '%s' "$expected" | wc -l)"; echo x)
        actual=${actual%x}
    fi
    # sed's l marks where each line ends, so that a missing blank shows.
    if [ "$actual" != "$expected" ]; then
        fail "example '$command' prints (each line ended by \$)"$'\n'"$(printf '%s' "$actual" | sed -n 'l 0')"
        echo "but $document shows"$'\n'"$(printf '%s' "$expected" | sed -n 'l 0')" >&2
    fi
}

# An example that is not run still shows the tool's output as it is: a line
# of hex pairs or a row of a formatted dump ends with the blank that the tool
# writes after every byte.
check_shown_dump_lines() {
    local document=$1 command=$2 expected=$3 line
    while IFS= read -r line; do
        if [[ $line =~ ^([0-9A-F]{2}\ )*[0-9A-F]{2}$ || $line =~ ^[0-9]{8,}\ \ .*[0-9A-F]{2}$ ]]; then
            fail "example '$command' in $document shows '$line'" \
                 "without the blank that follows its last byte"
        fi
    done <<<"${expected%$'\n'}"
}

check_examples() {
    local document=$1 command="" expected="" line checked=0
    while IFS= read -r line; do
        if [ "$line" = "@@BLOCK@@" ] || [[ $line == '$ '* ]]; then
            if [[ $command == *examples/* && $command != *'>'* ]]; then
                check_example "$document" "$command" "$expected"
                checked=$((checked + 1))
            elif [ -n "$command" ]; then
                check_shown_dump_lines "$document" "$command" "$expected"
            fi
            command=""
            expected=""
            [[ $line == '$ '* ]] && command=${line#\$ }
        elif [ -n "$command" ]; then
            expected+="$line"$'\n'
        fi
    done < <(cat; echo "@@BLOCK@@")
    [ "$checked" -gt 0 ] || fail "no example of $document runs on a file in examples/"
    echo "$checked examples checked"
}
