# bench/run: doscopy against todos, unix2dos -n, cat, dd and cp on files of
# five shapes, with doscopy's peak memory, system calls and instructions by
# function, to bench/README.md. Read by bench/run after bench/common.sh.

install_missing "todos tofrodos" "unix2dos dos2unix" "strace strace" "valgrind valgrind" "time time"
build_current
# The previous revision, for its instruction counts only.
PREVIOUS=$(build_revision "$previous_rev" previous)
# The command as shipped is built with link-time optimisation, which folds
# the small functions into their callers; for the instructions by function,
# the same sources once more without it.
cmake -S . -B "$build/split" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DDOSCOPY_LTO=OFF >/dev/null
cmake --build "$build/split" -j 2 --target doscopy >/dev/null
SPLIT=$build/split/doscopy
make_work

run_todos() { todos <"$1" >"$2"; }
run_unix2dos() { unix2dos -q -n "$1" "$2" 2>/dev/null; }
run_cat() { cat "$1" >"$2"; }
run_dd() { dd if="$1" of="$2" bs=64K status=none; }
run_cp() { cp "$1" "$2"; }
tools=(doscopy todos unix2dos cat dd cp)
kinds=(lf crlf cr code long)
declare -A rss ipb
generate_files

echo "timing ($runs rounds, the commands alternating within each):" >&2
for f in "${files[@]}"; do measure $f; done

# Each command's time on an empty file: what a run costs before the first
# byte (the shell's fork, exec, loading).
: >"$work/empty-0"
measure empty 0

# Peak memory of the commands themselves, not of a shell around them.
peak() {  # tool src dst
  rm -f "$3"
  case "$1" in
    doscopy) /usr/bin/time -v -o "$work/time.txt" "$DOSCOPY" "$2" "$3" ;;
    todos) /usr/bin/time -v -o "$work/time.txt" todos <"$2" >"$3" ;;
    unix2dos) /usr/bin/time -v -o "$work/time.txt" unix2dos -q -n "$2" "$3" 2>/dev/null ;;
    cat) /usr/bin/time -v -o "$work/time.txt" cat "$2" >"$3" ;;
    dd) /usr/bin/time -v -o "$work/time.txt" dd if="$2" of="$3" bs=64K status=none ;;
    cp) /usr/bin/time -v -o "$work/time.txt" cp "$2" "$3" ;;
  esac
  awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt"
}
big=${sizes[-1]}
for f in "${files[@]}"; do
  set -- $f
  rss[$1,$2,doscopy]=$(peak doscopy "$work/$1-$2" "$work/out")
  [ "$2" -eq "$big" ] || continue
  for t in todos unix2dos cat dd cp; do rss[$1,$2,$t]=$(peak "$t" "$work/$1-$2" "$work/out"); done
done
rm -f "$work/out"

# System calls of doscopy per MiB, on the 16 MiB files (they do not depend on size).
declare -A reads writes calls
for kind in "${kinds[@]}"; do
  strace -c -f -o "$work/strace.txt" "$DOSCOPY" "$work/$kind-16" "$work/out" >/dev/null
  reads[$kind]=$(awk '$NF == "read" {print $(NF-1)}' "$work/strace.txt")
  writes[$kind]=$(awk '$NF == "write" {print $(NF-1)}' "$work/strace.txt")
  calls[$kind]=$(awk '$NF == "total" {print $4}' "$work/strace.txt")
done

# Where doscopy's own instructions go, per source byte: callgrind counts
# instructions, which the load of a shared machine does not disturb.
# One row of the table by function: the program's instructions per source
# byte, whole and by the step they are spent in. The text steps of the
# chosen set (drop_crs, write_text, stage_lfs) count with __read and
# __write, which call them.
by_function() {
  callgrind_annotate --threshold=100 "$1" 2>/dev/null | awk -v bytes=1048576 '
    function count() { gsub(",", "", $1); return $1 }
    /PROGRAM TOTALS/ { total = count() }
    /dosrt::__read\(|::drop_crs\(/ { r += count() }
    /dosrt::__write\(|::write_text\(|::stage_lfs\(/ { w += count() }
    /dosrt::_FCOPY\(/ { m += count() }
    /dosrt::platform::posix::buffered_(read|write)|dosrt::platform::buffered::|dosrt::platform::(read|write)_handle|dosrt::_(read|write)\(/ { p += count() }
    /mem(cpy|move)/ { c += count() }
    END { printf "%.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f", total / bytes, r / bytes, w / bytes,
          m / bytes, p / bytes, c / bytes, (total - r - w - m - p - c) / bytes }'
}
profile=""
profile_before=""
for kind in "${kinds[@]}"; do
  "$build/bench/gen" "$kind" 1048576 "$work/$kind-1p"
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.prev" "$PREVIOUS" "$work/$kind-1p" "$work/out" 2>/dev/null
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.split" "$SPLIT" "$work/$kind-1p" "$work/out" 2>/dev/null
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$DOSCOPY" "$work/$kind-1p" "$work/out" 2>/dev/null
  ipb[$kind]=$(callgrind_annotate "$work/cg.out" 2>/dev/null |
    awk '/PROGRAM TOTALS/ { gsub(",", "", $1); printf "%.2f", $1 / 1048576 }')
  profile_before+="| $kind | $(by_function "$work/cg.prev") |"$'\n'
  profile+="| $kind | ${ipb[$kind]} | $(by_function "$work/cg.split") |"$'\n'
  rm -f "$work/$kind-1p"
done
# The set of text steps doscopy chooses on this processor.
flags=$(grep -m1 -E '^(flags|Features)' /proc/cpuinfo || true)
shuffles=yes
case " $flags " in
  *" avx512_vbmi2 "*) text_set="AVX-512 VBMI2 (blocks of 32 bytes, CRs packed by \`vpcompressb\`)" ;;
  *" avx2 "*) text_set="AVX2 (blocks of 32 bytes)" ;;
  *" ssse3 "*" popcnt "*|*" popcnt "*" ssse3 "*) text_set="SSSE3 (blocks of 16 bytes)" ;;
  *" asimd "*) text_set="NEON (blocks of 16 bytes)" ;;
  *) text_set="SSE2 (blocks of 16 bytes)"; shuffles="" ;;
esac

# --- The report.
. bench/modes/peers-report.sh
