# The report of bench/run --filter (bench/modes/filter.sh), from the
# figures it gathered: bench/README-filter.md unless --out says otherwise.

cell() {  # tool mib -> "wall | user | sys"
  echo "$(ms "${median[lf,$2,$1]}") | $(ms "${usr[lf,$2,$1]}") | $(ms "${sys[lf,$2,$1]}")"
}
# Helpers of the goals' section: CPU time is user and system together; a
# ratio over nothing is left blank.
cpu() { awk -v u="${usr[lf,$2,$1]}" -v s="${sys[lf,$2,$1]}" 'BEGIN {printf "%.6f", u + s}'; }
ratio_or_blank() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b}'; }
at_most() {  # value limit -> yes or no
  awk -v a="$1" -v b="$2" 'BEGIN {print (a != "" && a + 0 <= b + 0) ? "yes" : "no"}'
}
goals() {
  cat <<EOF

## Against the goals

Each chain at most 2.5 × its chain of cats in wall time (the aim: 2 ×);
writing into a pipe from a file (chain 1) at most 20 writes per MiB; file
to file (chain 4) not moved from ${names[0]}. Beside the wall times'
ratios, the same for user and system time together, which the load of the
machine moves less.

| chain | MiB | command | / cats, wall | / cats, CPU | at most 2.5 × | at most 2 × |
|---|---:|---|---:|---:|:---:|:---:|
EOF
  local mib c i w
  for mib in "${sizes[@]}"; do
    for c in 1 2 3 4; do
      for i in "${!paths[@]}"; do
        w=$(ratio "${median[lf,$mib,c${c}_$i]}" "${median[lf,$mib,c${c}_cat]}")
        echo "| $c | $mib | ${names[$i]} | $w | $(ratio_or_blank "$(cpu "c${c}_$i" "$mib")" "$(cpu "c${c}_cat" "$mib")") | $(at_most "$w" 2.5) | $(at_most "$w" 2) |"
      done
    done
  done
  cat <<EOF

Writes per MiB into a pipe: chains 1 and 2, from the host calls above$([ ${#wine_tools[@]} -eq 0 ] || echo ', and under wine the WriteFile calls into a named pipe'); the goal is chain 1's.

| chain | command | writes per MiB | at most 20 |
|---|---|---:|:---:|
EOF
  for c in 1 2; do
    for i in "${!paths[@]}"; do
      echo "| $c | ${names[$i]} | ${writes[c${c}_$i]} | $(at_most "${writes[c${c}_$i]}" 20) |"
    done
  done
  if [ ${#wine_tools[@]} -gt 0 ]; then
    for i in "${!wpaths[@]}"; do
      echo "| wine, named pipe | ${wnames[$i]} | ${wwrites[wp_$i]} | $(at_most "${wwrites[wp_$i]}" 20) |"
    done
  fi
  cat <<EOF

File to file (chain 4), each build beside ${names[0]}:

| MiB | command | wall | / ${names[0]} | user + system | / ${names[0]} | / cats, wall |
|---|---|---:|---:|---:|---:|---:|
EOF
  for mib in "${sizes[@]}"; do
    for i in "${!paths[@]}"; do
      echo "| $mib | ${names[$i]} | $(ms "${median[lf,$mib,c4_$i]}") | $(ratio "${median[lf,$mib,c4_$i]}" "${median[lf,$mib,c4_0]}") | $(ms "$(cpu "c4_$i" "$mib")") | $(ratio_or_blank "$(cpu "c4_$i" "$mib")" "$(cpu c4_0 "$mib")") | $(ratio "${median[lf,$mib,c4_$i]}" "${median[lf,$mib,c4_cat]}") |"
    done
  done
}
label() {  # path -> what it is: the revision of the checkout it was built in, where that shows
  # (its HEAD now, and whether src/ differs from it: a build from a
  # checkout that moved on since is not told apart)
  local d
  d=$(dirname "$(realpath "$1")")
  while [ "$d" != / ] && [ ! -e "$d/CMakeCache.txt" ]; do d=$(dirname "$d"); done
  local src
  src=$(awk -F= '/^CMAKE_HOME_DIRECTORY/ {print $2}' "$d/CMakeCache.txt" 2>/dev/null)
  if [ -n "$src" ] && git -C "$src" rev-parse --short HEAD >/dev/null 2>&1; then
    echo "\`$1\`, built in a checkout at $(git -C "$src" rev-parse --short HEAD)$(git -C "$src" diff --quiet HEAD -- src 2>/dev/null || echo ' with changes in src/')"
  else
    echo "\`$1\`"
  fi
}
{
  cat <<EOF
# Benchmark: doscopy as a filter

\`bench/run --filter\` times doscopy in the places a filter takes on Linux,
each chain beside the chain of \`cat\`s that moves the same bytes, on LF
prose (\`bench/gen.cpp\`) of $(echo "${sizes[*]}" | sed 's/ \([^ ]*\)$/ and \1/; s/ \([^ ]*\) and/, \1 and/g') MiB. Each of $runs rounds runs every
command once, one after the other, so that the load of the machine falls
on all of them alike (one untimed round first warms the page cache and
checks every output); the medians are reported, user and system time
(the shell's \`times\`, all the chain's processes) beside the wall time.

    bench/run --filter                                  # the doscopy built here
    bench/run --filter --bin before=/path/doscopy --bin after=build-bench/doscopy

Each \`--bin\` (and \`--exe\` for doscopy.exe) adds a program to the same
rounds, so that a build before a change and one after it are timed side
by side.

| chain | doscopy | beside it |
|---|---|---|
EOF
  for c in 1 2 3 4; do echo "| $c | ${chain_text[$c]} |"; done
  cat <<EOF

The programs:

EOF
  for i in "${!paths[@]}"; do echo "- ${names[$i]}: $(label "${paths[$i]}")"; done
  for i in "${!wpaths[@]}"; do echo "- ${wnames[$i]}: $(label "${wpaths[$i]}")"; done
  cat <<EOF

## Machine

- CPU: $(cpu_name), $(nproc) cores, shared with other engineers' builds and
  tests while measuring: load average $load_before (1, 5, 15 minutes) at
  the start, $load_after at the end. Wall times on a loaded machine run
  well above the CPU times; the ratios within a round, and the CPU times,
  are the figures to trust.
- Kernel: $(uname -sr); files on $(files_on)
EOF
  for mib in "${sizes[@]}"; do
    cat <<EOF

## $mib MiB (medians, milliseconds)

| chain | command | wall | user | system | / cats |
|---|---|---:|---:|---:|---:|
EOF
    for c in 1 2 3 4; do
      for i in "${!paths[@]}"; do
        echo "| $c | ${names[$i]} | $(cell "c${c}_$i" "$mib") | $(ratio "${median[lf,$mib,c${c}_$i]}" "${median[lf,$mib,c${c}_cat]}") |"
      done
      echo "| $c | cat | $(cell "c${c}_cat" "$mib") | |"
    done
  done
  cat <<EOF

## Host calls per MiB (\`strace -c -f\`, $count_mib MiB)

The calls of the program in doscopy's place: doscopy itself, and for the
cats the one that stands where doscopy stands (chain 1 the first, chain 2
the middle one, chain 3 both, chain 4 the only one). doscopy starts no
other process or thread, so these are its own calls alone, not the
chain's. "All calls" counts start-up's too.

| chain | command | reads | writes | all calls |
|---|---|---:|---:|---:|
EOF
  for c in 1 2 3 4; do
    for i in "${!paths[@]}"; do
      echo "| $c | ${names[$i]} | ${reads[c${c}_$i]} | ${writes[c${c}_$i]} | ${calls[c${c}_$i]} |"
    done
    echo "| $c | cat | ${reads[c${c}_cat]} | ${writes[c${c}_cat]} | ${calls[c${c}_cat]} |"
  done
  if [ ${#wine_tools[@]} -gt 0 ]; then
    cat <<EOF

## doscopy.exe into a pipe, under wine ($wine_mib MiB)

A Windows program cannot name its standard output: \`CON\` and \`CONOUT\$\`
are the console, never the pipe that a command line's \`|\` makes (wine,
started without a console, refuses both, and a Linux name such as
\`Z:\\dev\\stdout\` too). So the pipe here is what a Windows user would
name, a named pipe: \`pipe_server.exe take OUT \\\\.\\pipe\\doscopy-bench
PROGRAM SRC \\\\.\\pipe\\doscopy-bench\` (\`win/pipe_server.cpp\`, the
wine suite's) makes it, starts the copy into it and reads it into OUT
4 KiB at a time. Beside it, \`bench/plain_copy.c\` (64 KiB \`ReadFile\`
and \`WriteFile\` calls, nothing else) into the same pipe, and both file
to file. Each time includes wine's start of the programs. User and
system time are those of wine's processes that the shell waits for; a
named pipe's reads and writes also wait on the wineserver, which is no
child of the shell: its own CPU time is the last column (\`/proc\`,
10 ms ticks). Wine is $(wine --version 2>/dev/null).

| command | wall | user | system | wineserver | / plain copy |
|---|---:|---:|---:|---:|---:|
EOF
    m=$wine_mib
    for i in "${!wpaths[@]}"; do
      echo "| ${wnames[$i]} into a named pipe | $(cell "wp_$i" "$m") | $(ms "${srv[lf,$m,wp_$i]}") | $(ratio "${median[lf,$m,wp_$i]}" "${median[lf,$m,wp_plain]}") |"
    done
    echo "| plain_copy.exe into a named pipe | $(cell wp_plain "$m") | $(ms "${srv[lf,$m,wp_plain]}") | |"
    for i in "${!wpaths[@]}"; do
      echo "| ${wnames[$i]} file to file | $(cell "wf_$i" "$m") | $(ms "${srv[lf,$m,wf_$i]}") | $(ratio "${median[lf,$m,wf_$i]}" "${median[lf,$m,wf_plain]}") |"
    done
    echo "| plain_copy.exe file to file | $(cell wf_plain "$m") | $(ms "${srv[lf,$m,wf_plain]}") | |"
    cat <<EOF

Host calls of the copying program's own thread for 1 MiB (wine's relay
trace):

| command | ReadFile per MiB | WriteFile per MiB |
|---|---:|---:|
EOF
    for i in "${!wpaths[@]}"; do
      echo "| ${wnames[$i]} into a named pipe | ${wreads[wp_$i]} | ${wwrites[wp_$i]} |"
    done
    echo "| plain_copy.exe into a named pipe | ${wreads[wp_plain]} | ${wwrites[wp_plain]} |"
    for i in "${!wpaths[@]}"; do
      echo "| ${wnames[$i]} file to file | ${wreads[wf_$i]} | ${wwrites[wf_$i]} |"
    done
    echo "| plain_copy.exe file to file | ${wreads[wf_plain]} | ${wwrites[wf_plain]} |"
  fi
  goals
  echo
  measured_at
} >"$report.tmp"
mv "$report.tmp" "$report"
echo "wrote $report" >&2
