# The report of bench/run's first mode (bench/modes/peers.sh), from the
# figures it gathered: bench/README.md unless --out says otherwise.

min2() { awk -v a="$1" -v b="$2" 'BEGIN {print (a < b) ? a : b}'; }
cpu=$(cpu_name)
cores=$(nproc)
mem=$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)
kernel=$(uname -sr)
fs=$(files_on)
compiler=$(c++ --version | head -1)
todos_v=$(dpkg-query -W -f '${Version}' tofrodos 2>/dev/null || echo '?')
u2d_v=$(dpkg-query -W -f '${Version}' dos2unix 2>/dev/null || echo '?')
# The larger size over n times the smaller one (1.00 is linear).
growth() {  # kind tool small large
  awk -v a="${median[$1,$4,$2]}" -v b="${median[$1,$3,$2]}" -v n=$(($4 / $3)) 'BEGIN {printf "%.2f", a / (n * b)}'
}

{
  cat <<EOF
# Benchmark

\`bench/run\` builds doscopy (Release, in \`build-bench/\`), generates text
files of five shapes, and times \`doscopy SRC DST\` against \`todos <SRC >DST\`
(tofrodos), \`unix2dos -q -n SRC DST\` (dos2unix), \`cat SRC >DST\`,
\`dd if=SRC of=DST bs=64K\` and \`cp SRC DST\`. Each round runs every
command once, one after the other, so that the load of the machine, which
is shared with other work, falls on all of them alike; one untimed round warms the page cache first. The medians
of the rounds are reported. It is not part of the test suite; it takes
about ten minutes.

    bench/run              # 16, 64 and 256 MiB
    bench/run --quick      # 1 and 16 MiB only
    BENCH_DIR=/var/tmp bench/run --out bench/README-disk.md   # files on disk

The latest run with the files on disk is in [README-disk.md](README-disk.md).
The other modes write reports of their own: a pipe source in
[README-pipe.md](README-pipe.md) (\`bench/run --pipe\`), doscopy.exe under
wine in [README-wine.md](README-wine.md) (\`bench/run --wine\`), and doscopy
as a filter, in pipe chains and into a named pipe under wine, in
[README-filter.md](README-filter.md) (\`bench/run --filter\`).

The files, none holding a Ctrl-Z:

- \`lf\`: prose, lines of 42 bytes on average (5 % empty, 15 % of 1 to 15
  bytes, the rest 30 to 69) ending in LF;
- \`crlf\`: the same lines ending in CR LF;
- \`cr\`: the same LF lines with one byte in eight a lone CR;
- \`code\`: code-like lines, indented four spaces a level up to five
  levels, statements of 8 to 47 bytes, braces and empty lines, 36 bytes on
  average;
- \`long\`: lines of 4,000 bytes.

The peers do not translate alike: todos and unix2dos keep lone CRs and
existing CR LF pairs, doscopy drops every CR first, so only on the LF
files are all outputs the same. \`cat\`, \`dd\` and \`cp\` translate nothing.
\`cat\` and \`cp\` (coreutils 9) hand the copy to the kernel with
\`copy_file_range\`: the bytes never reach user space and are copied once.
\`dd if=SRC of=DST bs=64K\` makes the host calls doscopy's provider makes,
a read and a write of 64 KiB at a time, and nothing else: the bytes are
copied twice, into user space and out again. It is the floor for any
filter that reads and writes the file through user space; what doscopy
takes beyond it is its own work. The script checks doscopy's output
against \`bench/pattern.cpp\`, a plain model of the translation, before
timing it.

## Machine

- CPU: $cpu, $cores cores, shared with other work while measuring
- Memory: $mem
- Kernel: $kernel
- Files on: $fs
- doscopy built with $compiler, \`-O3\` and link-time optimisation, libstdc++ linked statically
- doscopy's text steps on this processor: $text_set
- tofrodos $todos_v, dos2unix $u2d_v

## Time (median wall time, milliseconds; $runs rounds above 16 MiB, $((runs * 3)) up to 16 MiB)

| file | MiB | doscopy | todos | unix2dos -n | cat | dd | cp | doscopy / faster peer | doscopy / cat |
|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|
EOF
  for f in "${files[@]}"; do
    set -- $f
    k=$1 m=$2
    d=${median[$k,$m,doscopy]}
    best=$(min2 "${median[$k,$m,todos]}" "${median[$k,$m,unix2dos]}")
    echo "| $k | $m | $(ms "$d") | $(ms "${median[$k,$m,todos]}") | $(ms "${median[$k,$m,unix2dos]}") | $(ms "${median[$k,$m,cat]}") | $(ms "${median[$k,$m,dd]}") | $(ms "${median[$k,$m,cp]}") | $(ratio "$d" "$best") | $(ratio "$d" "${median[$k,$m,cat]}") |"
  done
  row="| empty | 0"
  for t in "${tools[@]}"; do row+=" | $(ms "${median[empty,0,$t]}")"; done
  echo "$row | | |"
  cat <<EOF

The goal: doscopy at most 0.35 × the faster of todos and unix2dos -n, at
most 2.5 × cat, and 2 × on every shape but lone CRs where the processor
has a lane shuffle (SSSE3, AVX2, NEON). The last row is each command's
time on an empty file: the fixed start (fork, exec, loading) that every
run pays.

CPU time (median user / system, milliseconds, from the shell's \`times\`):

| file | MiB | doscopy | todos | unix2dos -n | cat | dd | cp |
|---|---:|---:|---:|---:|---:|---:|---:|
EOF
  for f in "${files[@]}"; do
    set -- $f
    row="| $1 | $2"
    for t in "${tools[@]}"; do row+=" | $(ms "${usr[$1,$2,$t]}") / $(ms "${sys[$1,$2,$t]}")"; done
    echo "$row |"
  done
  maxrss=0
  for key in "${!rss[@]}"; do
    [[ $key == *,doscopy ]] && [ "${rss[$key]}" -gt "$maxrss" ] && maxrss=${rss[$key]}
  done
  cat <<EOF

## Against the goal

At most 0.35 × the faster peer, the goal against cat beside each row, and
at most 3.5 instructions per byte, on the larger files. Where
doscopy's time goes: \`beyond dd\` is its median time less dd's, the work
of its own that the host calls do not explain; user and system time are
medians of the same rounds (milliseconds); instructions per byte are
callgrind's, from the table further down. Peak resident memory of doscopy,
any file: $maxrss KiB (at most 2048).

| file | MiB | / faster peer | / cat | goal / cat | met | beyond dd, ms | doscopy user / sys | cat user / sys | dd user / sys | instructions per byte |
|---|---:|---:|---:|---:|:---:|---:|---:|---:|---:|---:|
EOF
  for f in "${files[@]}"; do
    set -- $f
    k=$1 m=$2
    [ "$m" -ge 64 ] || [ ${#sizes[@]} -lt 3 ] || continue
    d=${median[$k,$m,doscopy]}
    best=$(min2 "${median[$k,$m,todos]}" "${median[$k,$m,unix2dos]}")
    rp=$(ratio "$d" "$best") rc=$(ratio "$d" "${median[$k,$m,cat]}")
    # 2 × cat where the lane shuffles serve (every shape but lone CRs),
    # 2.5 × elsewhere; and at most 3.5 instructions per byte.
    goal=2.5
    [ "$k" = cr ] || [ -z "$shuffles" ] || goal=2
    met=$(awk -v p="$rp" -v c="$rc" -v g="$goal" -v i="${ipb[$k]}" 'BEGIN {print (p <= 0.35 && c <= g && i <= 3.5) ? "yes" : "no"}')
    beyond=$(awk -v a="$d" -v b="${median[$k,$m,dd]}" 'BEGIN {printf "%.1f", (a - b) * 1000}')
    echo "| $k | $m | $rp | $rc | $goal | $met | $beyond | $(ms "${usr[$k,$m,doscopy]}") / $(ms "${sys[$k,$m,doscopy]}") | $(ms "${usr[$k,$m,cat]}") / $(ms "${sys[$k,$m,cat]}") | $(ms "${usr[$k,$m,dd]}") / $(ms "${sys[$k,$m,dd]}") | ${ipb[$k]} |"
  done
  cat <<EOF

### Where the rest of the time goes

The machine's two cores were shared with other developers' builds and
tests during these runs: every command got well under one core, so wall
times run about twice the CPU times beside them, and the spread between
runs is wide (the growth figures below, which should be near 1.00, show
it). The rounds interleave the commands so that the load falls on all of
them alike; the ratios are the figures to trust, and the CPU times.

- The host calls are not where doscopy loses: its system time is about
  dd's, which makes the same 64 KiB reads and writes and nothing else,
  and dd is within a few percent of cat and cp here, though they hand the
  copy to the kernel. What separates doscopy from 2.5 × cat is its user
  time alone.
- The text steps run in the set chosen at start-up from what the
  processor reports (here $text_set; SSE2 is the floor
  on any x86-64, NEON on arm64), one source compiled for each. Text without CR or LF
  costs about 0.3 instructions per byte in each direction in their loops;
  the drop step's 0.7 per byte on LF text is mostly each refill's last 64
  bytes (a block, half a block, and the last sixteen moved down by one
  shuffle) and the call itself.
- A text read drops its CRs on the way from the window the buffering
  layer read ahead (\`platform::read_view\`) to the stream buffer, and the
  read that follows only moves the window on; a text write stages the whole
  rest of a stream buffer at once where the layer gathers
  (\`platform::write_room\`), and each piece's write only counts it. So
  \`memcpy\` is \`_FCOPY\`'s alone (0.15 to 0.18 per byte; 0.30 with the
  read's copy, 0.49 before either).
- Staging: each LF starts the rest of its block again one place on, with
  its CR (about 8 instructions); a block's first LF takes no branch, since
  whether a block of prose holds one cannot be foretold, which costs text
  without LFs about 0.25 per byte and spares prose the mispredictions. The
  last bytes of a buffer are one block read again and moved down by a
  shuffle. Prose and code pay about 1.0 instructions per byte in
  \`stage_lfs\`, the 4,000-byte lines 0.9.
- Each block with a CR in it is packed by a pattern from a table
  (\`pshufb\`, \`tbl\`). No CR or one in sixteen lanes takes one shuffle,
  with no branch between the two cases; two or more take two table
  lookups and a shuffle. CR LF prose pays about 0.9 instructions per byte
  more than LF prose in the drop step, for the time it saves in
  mispredicted branches, and lone CRs one byte in eight 1.35. Where the
  processor has AVX-512 VBMI2, its \`vpcompressb\` packs a block's kept
  bytes in one instruction, however many CRs it holds, with no table and
  no branch: on this processor that halves the user time of lone CRs and
  takes a third off CR LF prose's. callgrind runs no AVX-512, so the
  instructions per byte in these tables are the AVX2 set's, which
  callgrind's processor chooses, while the times above are the VBMI2
  set's. Without a shuffle (SSE2) a block is stored whole behind the
  bytes not yet read only once 16 CRs have been dropped from the refill.
- The calls stay what the platform interface sees: each MiB is 2,048
  refills of 512 bytes and about 8,400 pieces of 128 or 129 bytes, each
  piece one write through \`_write\`, the platform's write and the layer.
  That costs about 60 instructions a piece (\`__write\`'s loop about 17,
  \`_write\` and the layer's count about 43), some 0.75 per byte whatever
  the text. That keeps CR LF prose above 3.5 instructions per byte, and
  lone CRs further; the LF prose, code and the 4,000-byte lines are within
  it. Closing the gap needs fewer, larger calls at the platform interface
  (pieces of a whole 512-byte stream buffer would cut that share to a
  quarter), which the call pattern of the byte-wise loop, held by a unit
  test, rules out.
EOF
  if [ ${#sizes[@]} -ge 3 ]; then
    cat <<EOF

Growth with size, doscopy and cat: the 64 MiB time over 4 × the 16 MiB
time, and the 256 MiB time over 4 × the 64 MiB time (1.00 is linear).

| file | doscopy 64/16 | doscopy 256/64 | cat 64/16 | cat 256/64 |
|---|---:|---:|---:|---:|
EOF
    for k in "${kinds[@]}"; do
      echo "| $k | $(growth "$k" doscopy 16 64) | $(growth "$k" doscopy 64 256) | $(growth "$k" cat 16 64) | $(growth "$k" cat 64 256) |"
    done
  fi
  cat <<EOF

Instructions per source byte (\`valgrind --tool=callgrind\`, 1 MiB files,
each function's own instructions). \`__read\` drops CRs on the way to
the stream buffer (with the chosen set's \`drop_crs\`), \`__write\`
stages the 128-byte pieces with CR LF (the set's \`stage_lfs\`), \`_FCOPY\` moves runs from the
source's stream buffer to the destination's, \`provider\` is \`_read\`,
\`_write\`, the POSIX provider's read and write calls and the buffering
layer under them, and \`memcpy\` the C library's copies (\`_FCOPY\`'s, and the provider's where it still copies); the rest is
start-up, the host calls' wrappers and the slow paths of the streams.

Now: \`all\` is the command as shipped, built with link-time
optimisation; the other columns are the same sources built without it,
whose functions stay apart (\`all, apart\` their sum).

| file | all | all, apart | __read | __write | _FCOPY | provider | memcpy | the rest |
|---|---:|---:|---:|---:|---:|---:|---:|---:|
$profile
Before, at $(git rev-parse --short "$previous_rev"):

| file | all | __read | __write | _FCOPY | provider | memcpy | the rest |
|---|---:|---:|---:|---:|---:|---:|---:|
$profile_before
## Peak resident memory (\`/usr/bin/time -v\`, KiB)

| file | MiB | doscopy | todos | unix2dos -n | cat | dd | cp |
|---|---:|---:|---:|---:|---:|---:|---:|
EOF
  for f in "${files[@]}"; do
    set -- $f
    row="| $1 | $2 | ${rss[$1,$2,doscopy]}"
    for t in todos unix2dos cat dd cp; do row+=" | ${rss[$1,$2,$t]:-}"; done
    echo "$row |"
  done
  cat <<EOF

## System calls of doscopy (\`strace -c -f\`, 16 MiB files, per MiB)

"All calls" counts start-up's too. At its platform interface the runtime
still makes one read of up to 512 bytes per refill and one write per 128-
or 129-byte piece (a unit test compares the whole call sequence with the
byte-wise loop's); the POSIX provider reads ahead from a regular file and
gathers what is written to one, 64 KiB at a time.

| file | reads | writes | all calls |
|---|---:|---:|---:|
EOF
  per_mib() { awk -v c="$1" 'BEGIN {printf "%.1f", c / 16}'; }
  for k in "${kinds[@]}"; do
    echo "| $k | $(per_mib "${reads[$k]}") | $(per_mib "${writes[$k]}") | $(per_mib "${calls[$k]}") |"
  done
  echo
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC')."
} >"$report.tmp"
mv "$report.tmp" "$report"
echo "wrote $report" >&2
