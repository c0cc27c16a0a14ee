# bench/run --pipe: doscopy reading a pipe (cat SRC | doscopy /dev/stdin
# DST) and file to file, 256 MiB of LF prose, beside doscopy at --before
# REV and cat both ways, to bench/README-pipe.md. Read by bench/run after
# bench/common.sh.

build_current
BEFORE=$(build_revision "$before_rev" before)
make_work

run_before() { "$BEFORE" "$1" "$2"; }
run_doscopy_pipe() { cat "$1" | "$DOSCOPY" /dev/stdin "$2"; }
run_before_pipe() { cat "$1" | "$BEFORE" /dev/stdin "$2"; }
run_cat_pipe() { cat "$1" | cat >"$2"; }
run_cat() { cat "$1" >"$2"; }
tools=(doscopy before doscopy_pipe before_pipe cat_pipe cat)
sizes=(256)
kinds=(lf)
[ "$report" != bench/README.md ] || report=bench/README-pipe.md
generate_files

echo "timing ($runs rounds, the commands alternating within each):" >&2
for f in "${files[@]}"; do measure $f; done

cpu=$(cpu_name)
# Against the same command before, three places: the differences are small.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
m=${sizes[0]}
{
  cat <<EOF
# Benchmark: a pipe source

\`bench/run --pipe\` times doscopy reading a pipe (\`cat SRC | doscopy
/dev/stdin DST\`) and copying file to file, beside the same two runs of
doscopy at $(git rev-parse --short "$before_rev") (\`before\`), and \`cat\` both ways, on $m MiB of LF
prose, the commands taking turns within each of $runs rounds; medians.
Reading a pipe, doscopy writes what it gathered whenever the pipe is
empty and the read would wait: the cost shows here, in the rows with a
pipe, since \`cat\` on the other side is mostly ahead.

- CPU: $cpu, $(nproc) cores, shared with other work while measuring
- Files on: $(files_on)

| command | wall, ms | user, ms | system, ms | / before |
|---|---:|---:|---:|---:|
EOF
  for t in "${tools[@]}"; do
    case $t in
      doscopy) other=before ;; doscopy_pipe) other=before_pipe ;; *) other="" ;;
    esac
    r=""; [ -z "$other" ] || r=$(ratio "${median[lf,$m,$t]}" "${median[lf,$m,$other]}")
    echo "| $t | $(ms "${median[lf,$m,$t]}") | $(ms "${usr[lf,$m,$t]}") | $(ms "${sys[lf,$m,$t]}") | $r |"
  done
  echo
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC')."
} >"$report"
echo "wrote $report" >&2
