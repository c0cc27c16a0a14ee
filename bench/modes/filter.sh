# bench/run --filter: doscopy as a filter on Linux, in three pipe chains and
# file to file, each beside the chain of cats that moves the same bytes;
# and doscopy.exe writing into a named pipe under wine, beside a plain copy
# program doing the same. Read by bench/run after bench/common.sh.
#
# Set by bench/run: bins (the doscopy programs to measure, each PATH or
# NAME=PATH; none: the one built here) and exes (the same for doscopy.exe).
# Several of each are timed in the same rounds, so that a build before a
# change and one after it can be set side by side.

[ -n "$quick" ] || sizes=(64 256)
[ "$report" != bench/README.md ] || report=bench/README-filter.md
install_missing "strace strace"
build_current
[ ${#bins[@]} -gt 0 ] || bins=("doscopy=$DOSCOPY")
names=() paths=()
for b in "${bins[@]}"; do
  case $b in
    *=*) names+=("${b%%=*}"); paths+=("${b#*=}") ;;
    *) names+=("doscopy$([ ${#names[@]} -eq 0 ] || echo $((${#names[@]} + 1)))"); paths+=("$b") ;;
  esac
done
for p in "${paths[@]}"; do [ -x "$p" ] || { echo "bench/run --filter: $p is not a program" >&2; exit 2; }; done

# The chains, each SRC DST. S1 and S2 stand before the program taking
# doscopy's place (an strace that counts its calls), empty when timed.
S1=() S2=()
chain_1() { "${S1[@]}" "$1" "$2" /dev/stdout | cat >"$3"; }
chain_2() { cat "$2" | "${S1[@]}" "$1" /dev/stdin /dev/stdout | cat >"$3"; }
chain_3() { "${S1[@]}" "$1" "$2" /dev/null; }
chain_4() { "${S1[@]}" "$1" "$2" "$3"; }
cats_1() { "${S1[@]}" cat "$1" | cat >"$2"; }
cats_2() { cat "$1" | "${S1[@]}" cat | cat >"$2"; }
# Both cats: together they do what doscopy does alone.
cats_3() { "${S1[@]}" cat "$1" | "${S2[@]}" cat >/dev/null; }
cats_4() { "${S1[@]}" cat "$1" >"$2"; }
# A bar inside a table's cell, even in code, is written \|.
chain_text=(
  ""
  "\`doscopy SRC /dev/stdout \\| cat > OUT\` | \`cat SRC \\| cat > OUT\`"
  "\`cat SRC \\| doscopy /dev/stdin /dev/stdout \\| cat > OUT\` | \`cat SRC \\| cat \\| cat > OUT\`"
  "\`doscopy SRC /dev/null\` | \`cat SRC \\| cat > /dev/null\`"
  "\`doscopy SRC OUT\`, files | \`cat SRC > OUT\`"
)
linux_tools=()
for c in 1 2 3 4; do
  for i in "${!paths[@]}"; do
    eval "run_c${c}_$i() { chain_$c \"\${paths[$i]}\" \"\$1\" \"\$2\"; }"
    linux_tools+=("c${c}_$i")
  done
  eval "run_c${c}_cat() { cats_$c \"\$1\" \"\$2\"; }"
  linux_tools+=("c${c}_cat")
done

# Under wine: a Windows program cannot name its own standard output, and
# CON or CONOUT$ is the console, never the pipe a command line's `|` makes
# (wine started without one refuses them, and so does a Linux name such as
# Z:\dev\stdout). What a Windows user has is a named pipe; pipe_server.exe
# (the wine suite's) makes one, starts the copy into it and reads it into
# OUT, 4 KiB at a time.
wine_mib=${sizes[0]}
wine_tools=()
if wine_ready; then
  [ ${#exes[@]} -gt 0 ] || { cmake --build "$build" -j 2 --target doscopy_win >/dev/null; exes=("doscopy.exe=$build/win/doscopy.exe"); }
  x86_64-w64-mingw32-gcc -O2 -Wall -o "$build/bench/plain_copy.exe" bench/plain_copy.c
  x86_64-w64-mingw32-g++ -std=c++20 -O2 -Wall -Wextra -static -s -o "$build/bench/pipe_server.exe" win/pipe_server.cpp
  wine_prefix
  # One wineserver for every round, whose own CPU time is measured too: a
  # named pipe's reads and writes wait on it, and it is no child of ours.
  wineserver -k 2>/dev/null || true
  wineserver -p
  wine cmd /c exit 0 >/dev/null 2>&1
  for p in $(pgrep wineserver); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && server_pid=$p
  done
  [ -n "${server_pid:-}" ] || { echo "bench/run --filter: no wineserver for $WINEPREFIX" >&2; exit 1; }
  tick=$(getconf CLK_TCK)
  server_cpu() { awk -v t="$tick" '{printf "%.2f", ($14 + $15) / t}' "/proc/$server_pid/stat"; }
  wnames=() wpaths=()
  for e in "${exes[@]}"; do
    case $e in
      *=*) wnames+=("${e%%=*}"); wpaths+=("${e#*=}") ;;
      *) wnames+=("doscopy.exe$([ ${#wnames[@]} -eq 0 ] || echo $((${#wnames[@]} + 1)))"); wpaths+=("$e") ;;
    esac
  done
  PIPE='\\.\pipe\doscopy-bench'
  win() { printf -v "$1" 'Z:%s' "${2//\//\\}"; }  # no process, inside a timed run
  to_pipe() {  # exe src dst
    local e s d
    win e "$1"; win s "$2"; win d "$3"
    wine "$build/bench/pipe_server.exe" take "$d" "$PIPE" "$e" "$s" "$PIPE"
  }
  to_file() {
    local s d
    win s "$2"; win d "$3"
    wine "$1" "$s" "$d"
  }
  for i in "${!wpaths[@]}"; do
    eval "run_wp_$i() { to_pipe \"\${wpaths[$i]}\" \"\$1\" \"\$2\"; }"
    wine_tools+=("wp_$i")
  done
  run_wp_plain() { to_pipe "$build/bench/plain_copy.exe" "$1" "$2"; }
  wine_tools+=(wp_plain)
  for i in "${!wpaths[@]}"; do
    eval "run_wf_$i() { to_file \"\${wpaths[$i]}\" \"\$1\" \"\$2\"; }"
    wine_tools+=("wf_$i")
  done
  run_wf_plain() { to_file "$build/bench/plain_copy.exe" "$1" "$2"; }
  wine_tools+=(wf_plain)
else
  echo "bench/run --filter: no wine or x86_64-w64-mingw32-gcc; doscopy.exe is left out" >&2
fi

make_work
[ -z "${server_pid:-}" ] || trap 'wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
kinds=(lf)
generate_files
for f in "${files[@]}"; do
  set -- $f
  "$PATTERN" "$work/$1-$2" "$work/$1-$2.expected"
done

# Every output must be the translation (the cats': the source) before its
# chain is timed; /dev/null has none to look at, only the status.
check_output() { :; }
check_warm() {  # tool src dst
  local want=$2.expected
  case $1 in c3_*) return 0 ;; *_cat | *_plain) want=$2 ;; esac
  cmp -s "$3" "$want" || { echo "bench/run --filter: $1 on $(basename "$2") is not what it should be" >&2; exit 1; }
}

echo "timing ($runs rounds, the commands alternating within each):" >&2
load_before=$(load_now)
for mib in "${sizes[@]}"; do
  tools=("${linux_tools[@]}")
  [ "$mib" != "$wine_mib" ] || tools+=("${wine_tools[@]}")
  measure lf "$mib"
done
load_after=$(load_now)

# Host calls per MiB of the program in doscopy's place, on 16 MiB (or the
# smallest size): strace -c -f, reads, writes and every call.
count_mib=16
[ "${sizes[0]}" -ge 16 ] || count_mib=${sizes[0]}
"$build/bench/gen" lf $((count_mib * 1048576)) "$work/count"
declare -A reads writes calls
count() {  # key chain-function [arguments...]
  local key=$1
  shift
  rm -f "$work"/st.*
  S1=(strace -f -c -o "$work/st.1") S2=(strace -f -c -o "$work/st.2")
  "$@" "$work/count" "$work/out" >/dev/null
  S1=() S2=()
  # strace -c: % time, seconds, usecs/call, calls, [errors,] syscall.
  read -r reads[$key] writes[$key] calls[$key] < <(cat "$work"/st.* | awk -v m="$count_mib" '
    $NF == "read" { r += $4 } $NF == "write" { w += $4 } $NF == "total" { t += $4 }
    END { printf "%.0f %.0f %.0f\n", r / m, w / m, t / m }')
}
for c in 1 2 3 4; do
  for i in "${!paths[@]}"; do count "c${c}_$i" chain_$c "${paths[$i]}"; done
  count "c${c}_cat" cats_$c
done
rm -f "$work/out" "$work"/st.*

# ReadFile and WriteFile calls of a Windows program's own thread per MiB,
# from wine's relay trace; its loader names the thread.
declare -A wreads wwrites
if [ ${#wine_tools[@]} -gt 0 ]; then
  "$build/bench/gen" lf 1048576 "$work/calls-src"
  relay() {  # key exe how
    local e s d
    win e "$2"; win s "$work/calls-src"; win d "$work/calls-dst"
    if [ "$3" = pipe ]; then
      WINEDEBUG=+relay,+loaddll wine "$build/bench/pipe_server.exe" take "$d" "$PIPE" "$e" "$s" "$PIPE" 2>"$work/trace" >/dev/null
    else
      WINEDEBUG=+relay,+loaddll wine "$2" "$s" "$d" 2>"$work/trace" >/dev/null
    fi
    read -r wreads[$1] wwrites[$1] < <(awk -v name="$(basename "$2")" '
         !thread && /loaddll/ && /Loaded/ && index($0, name) { split($0, f, ":"); thread = f[1]; next }
         thread && index($0, thread ":Call KERNEL32.ReadFile(") == 1 { r++ }
         thread && index($0, thread ":Call KERNEL32.WriteFile(") == 1 { w++ }
         END { printf "%d %d\n", r, w }' "$work/trace")
    rm -f "$work/trace" "$work/calls-dst"
  }
  for i in "${!wpaths[@]}"; do relay "wp_$i" "${wpaths[$i]}" pipe; relay "wf_$i" "${wpaths[$i]}" file; done
  relay wp_plain "$build/bench/plain_copy.exe" pipe
  relay wf_plain "$build/bench/plain_copy.exe" file
fi

# --- The report.
. bench/modes/filter-report.sh
