# What every mode of bench/run shares: the tools it installs, the build of
# the command and the generator, other revisions' builds, the folder the
# files go in, the timed rounds and the figures of the report. bench/run
# reads this file, then the mode's own script from bench/modes/; neither
# runs alone.
#
# Set by bench/run before this file is read: root (the checkout), runs,
# sizes, report, and need (the commands the mode runs: "command package"
# pairs).

# --- Tools: what is missing is installed with apt-get, as root or by sudo.
install_missing() {  # "command package" ...
  local pair missing=()
  for pair in "$@"; do
    set -- $pair
    if [ "$1" = time ]; then [ -x /usr/bin/time ] || missing+=("$2")
    else command -v "$1" >/dev/null || missing+=("$2")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

# --- Build: the command as shipped (Release), the generator and the check.
build=$root/build-bench
build_current() {
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j 2 --target doscopy >/dev/null
  mkdir -p "$build/bench"
  g++ -std=c++20 -O2 -Wall -Wextra -o "$build/bench/gen" bench/gen.cpp
  g++ -std=c++20 -O2 -Wall -Wextra -o "$build/bench/pattern" bench/pattern.cpp
  DOSCOPY=$build/doscopy
  PATTERN=$build/bench/pattern
}
run_doscopy() { "$DOSCOPY" "$1" "$2"; }
# Another revision's doscopy, built in build-bench/NAME: rev name [target
# path] -> its path.
build_revision() {
  local src=$build/$2-src target=${3:-doscopy} path=${4:-doscopy}
  if [ ! -d "$src" ] || [ "$(git -C "$src" rev-parse HEAD 2>/dev/null)" != "$(git rev-parse "$1")" ]; then
    git worktree remove --force "$src" 2>/dev/null || rm -rf "$src"
    git worktree prune
    git worktree add -q --detach "$src" "$1"
  fi
  cmake -S "$src" -B "$build/$2" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build/$2" -j 2 --target "$target" >/dev/null
  echo "$build/$2/$path"
}

# --- Wine, for the modes that run doscopy.exe: its own prefix in the build
# folder, made on the first run, quiet, without Mono or Gecko.
wine_ready() {
  command -v wine >/dev/null && command -v x86_64-w64-mingw32-gcc >/dev/null
}
wine_prefix() {
  export WINEPREFIX=$build/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine cmd /c exit 0 >/dev/null 2>&1
}
windows_name() {  # host path -> its name under wine's drive Z:
  local p
  p=$(realpath -m "$1")
  echo "Z:${p//\//\\}"
}

# --- Where the files go: a tmpfs unless BENCH_DIR says otherwise.
make_work() {
  dir=${BENCH_DIR:-/dev/shm}
  [ -d "$dir" ] && [ -w "$dir" ] || dir=${TMPDIR:-/tmp}
  work=$(mktemp -d "$dir/doscopy-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# Generates the files of the shapes in `kinds` and the sizes in `sizes`.
declare -A median usr sys srv
files=()  # "kind size" pairs, in report order
generate_files() {
  local mib kind
  for mib in "${sizes[@]}"; do
    for kind in "${kinds[@]}"; do
      "$build/bench/gen" "$kind" $((mib * 1048576)) "$work/$kind-$mib"
      files+=("$kind $mib")
    done
  done
}

median_of() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
# The user and system time of the shell's children so far, from the
# builtin `times` (getrusage, microseconds): no extra process per run.
children_cpu() {  # file -> "user sys" in seconds
  awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.6f %.6f", u[1] * 60 + u[2], s[1] * 60 + s[2] }' "$1"
}

# doscopy must agree byte for byte with a plain model of the translation
# before it is timed. A mode may define its own check_output instead.
check_output() {  # src dst kind mib
  [ "$4" -gt 0 ] || return 0
  rm -f "$2" "$2.p"
  run_doscopy "$1" "$2"
  "$PATTERN" "$1" "$2.p"
  cmp -s "$2" "$2.p" || { echo "bench/run: pattern and doscopy differ on $3-$4" >&2; exit 1; }
  rm -f "$2.p"
}

# Times every command of `tools` (run_TOOL SRC DST) on one file: medians of
# wall, user and system time into median, usr and sys[kind,mib,tool], and
# when the mode defines server_cpu (the CPU seconds of a process outside
# the shell's children so far), the median of its share into srv.
measure() {  # kind MiB
  local kind=$1 mib=$2 src=$work/$1-$2 dst=$work/out r t t0 t1 a b c g0 g1
  local -A wall=() u=() s=() g=()
  local outside=""
  [ "$(type -t server_cpu)" != function ] || outside=yes
  # Small files are cheap and the noisiest: they get three times the rounds.
  local n=$runs
  [ "$mib" -gt 16 ] || n=$((runs * 3))
  echo "  $kind $mib MiB" >&2
  # One untimed round warms the page cache and the binaries; a mode that
  # defines check_warm looks at each command's output there.
  local look=""
  [ "$(type -t check_warm)" != function ] || look=yes
  for t in "${tools[@]}"; do
    rm -f "$dst"
    "run_$t" "$src" "$dst"
    [ -z "$look" ] || check_warm "$t" "$src" "$dst"
  done
  check_output "$src" "$dst" "$kind" "$mib"
  # Each round runs every command once, so that the load of a shared
  # machine falls on all of them alike.
  for ((r = 0; r < n; r++)); do
    for t in "${tools[@]}"; do
      rm -f "$dst"
      [ -z "$outside" ] || g0=$(server_cpu)
      times >"$work/cpu0"
      t0=$EPOCHREALTIME
      "run_$t" "$src" "$dst"
      t1=$EPOCHREALTIME
      times >"$work/cpu1"
      if [ -n "$outside" ]; then
        g1=$(server_cpu)
        g[$t]+="$(awk -v a="$g0" -v b="$g1" 'BEGIN {printf "%.6f", b - a}') "
      fi
      read -r a b c < <(awk -v t0="$t0" -v t1="$t1" -v c0="$(children_cpu "$work/cpu0")" -v c1="$(children_cpu "$work/cpu1")" \
        'BEGIN { split(c0, x, " "); split(c1, y, " "); printf "%.6f %.6f %.6f\n", t1 - t0, y[1] - x[1], y[2] - x[2] }')
      wall[$t]+="$a "
      u[$t]+="$b "
      s[$t]+="$c "
    done
  done
  for t in "${tools[@]}"; do
    median[$kind,$mib,$t]=$(tr ' ' '\n' <<<"${wall[$t]}" | grep . | median_of)
    usr[$kind,$mib,$t]=$(tr ' ' '\n' <<<"${u[$t]}" | grep . | median_of)
    sys[$kind,$mib,$t]=$(tr ' ' '\n' <<<"${s[$t]}" | grep . | median_of)
    [ -z "${g[$t]:-}" ] || srv[$kind,$mib,$t]=$(tr ' ' '\n' <<<"${g[$t]}" | grep . | median_of)
  done
  rm -f "$dst"
}

# --- The report's figures and the machine it ran on.
ms() { awk -v s="$1" 'BEGIN {printf "%.1f", s * 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
cpu_name() { awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo; }
files_on() { df -T "$dir" | awk 'NR == 2 {print $2}'; }
measured_at() { echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC')."; }
# The load while measuring: the machine is shared, and this says how much.
load_now() { awk '{print $1 ", " $2 ", " $3}' /proc/loadavg; }
