# bench/run --wine: doscopy.exe under wine against a plain 64 KiB copy
# program, 64 MiB of LF prose, beside doscopy.exe at --before REV, to
# bench/README-wine.md. Read by bench/run after bench/common.sh.

wine_ready || { echo "bench/run --wine: needs wine and x86_64-w64-mingw32-gcc" >&2; exit 2; }
build_current
cmake --build "$build" -j 2 --target doscopy_win >/dev/null
BEFORE_EXE=$(build_revision "$before_rev" before doscopy_win win/doscopy.exe)
x86_64-w64-mingw32-gcc -O2 -Wall -o "$build/bench/plain_copy.exe" bench/plain_copy.c
make_work
wine_prefix

run_exe() { wine "$build/win/doscopy.exe" "$1" "$2"; }
run_before_exe() { wine "$BEFORE_EXE" "$1" "$2"; }
run_plain_exe() { wine "$build/bench/plain_copy.exe" "$1" "$2"; }
tools=(exe before_exe plain_exe)
sizes=(64)
kinds=(lf)
[ "$report" != bench/README.md ] || report=bench/README-wine.md
generate_files

echo "timing ($runs rounds, the commands alternating within each):" >&2
for f in "${files[@]}"; do measure $f; done

# ReadFile and WriteFile calls of the program's own thread per MiB, from
# wine's relay trace; its loader names the thread.
calls_per_mib() {  # exe -> "reads writes"
  "$build/bench/gen" lf 1048576 "$work/calls-src"
  WINEDEBUG=+relay,+loaddll wine "$1" "$work/calls-src" "$work/calls-dst" 2>"$work/trace" >/dev/null
  awk '!thread && /loaddll/ && /Loaded/ && /doscopy/ { split($0, f, ":"); thread = f[1]; next }
       thread && index($0, thread ":Call KERNEL32.ReadFile(") == 1 { r++ }
       thread && index($0, thread ":Call KERNEL32.WriteFile(") == 1 { w++ }
       END { printf "%d %d\n", r, w }' "$work/trace"
}
read -r now_r now_w < <(calls_per_mib "$build/win/doscopy.exe")
read -r before_r before_w < <(calls_per_mib "$BEFORE_EXE")
m=${sizes[0]}
{
  cat <<EOF
# Benchmark: doscopy.exe under wine

\`bench/run --wine\` times \`doscopy.exe SRC DST\` under wine on $m MiB of LF
prose, beside the same program at $(git rev-parse --short "$before_rev") (\`before\`) and a plain copy
program, \`bench/plain_copy.c\`: 64 KiB \`ReadFile\` and \`WriteFile\` calls
and nothing else, the floor for a copy through user space. The commands
take turns within each of $runs rounds; medians. Each time includes wine's
start of the program, the same for all three. Wine cannot give a Windows
time, but the ratio against the plain copy on the same host is a fair sign.

- CPU: $(cpu_name), $(nproc) cores, shared with other work while measuring
- wine $(wine --version 2>/dev/null), files on $(files_on)

| program | wall, ms | user, ms | system, ms | / plain copy |
|---|---:|---:|---:|---:|
EOF
  for t in "${tools[@]}"; do
    echo "| $t | $(ms "${median[lf,$m,$t]}") | $(ms "${usr[lf,$m,$t]}") | $(ms "${sys[lf,$m,$t]}") | $(ratio "${median[lf,$m,$t]}" "${median[lf,$m,plain_exe]}") |"
  done
  cat <<EOF

Host calls of the program's own thread for 1 MiB of LF prose (wine's
relay trace):

| program | ReadFile per MiB | WriteFile per MiB |
|---|---:|---:|
| exe | $now_r | $now_w |
| before_exe | $before_r | $before_w |

Measured $(date -u '+%Y-%m-%d %H:%M UTC').
EOF
} >"$report"
echo "wrote $report" >&2
