#!/usr/bin/env bash
# The driver and the platform layer keep no module-level state: their objects define no writable
# data (bss, data, thread-local, relocated tables, static locals) but the one word the interrupt
# handler finds the operand through, which a handler is given no record to reach. A probe object
# first shows that the check finds every such kind of data.
# Arguments: the C++ compiler, nm, the archives to check.
set -u
cxx=$1 nm=$2
shift 2
status=0

# Prints "member<TAB>symbol<TAB>class size section" for each writable definition in the objects or
# archives given, but the handler's word.
writable() {
  "$nm" -C -f sysv --defined-only "$@" | awk -F'|' '
    /^Symbols from / {
      member = $0
      sub(/^Symbols from /, "", member); sub(/:$/, "", member)
      if (match(member, /\[[^]]*\]$/)) member = substr(member, RSTART + 1, RLENGTH - 2)
      sub(/.*\//, "", member)
      next
    }
    NF < 7 { next }
    {
      name = $1; class = $3; size = $5; section = $7
      gsub(/^ +| +$/, "", name); gsub(/ /, "", class); gsub(/ /, "", size); gsub(/ /, "", section)
      if (class !~ /^[bBdDgGsSC]$/ && section !~ /^\.(bss|data|tbss|tdata|sbss|sdata)($|\.)/ &&
          section != "*COM*") next
      if (member == "abrupt_end.cpp.o" && name == "(anonymous namespace)::interrupted_operand" &&
          size == "0000000000000008") next
      print member "\t" name "\t" class " " size " " section
    }'
}

probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
# Named as the handler's module, so that its word passes and only the others show.
cat >"$probe_dir/abrupt_end.cpp" <<'EOF'
namespace {
int counter;
const int* interrupted_operand = nullptr;
}  // namespace
int seeded = 7;
thread_local int depth;
inline int shared_total = 0;
const char* const names[] = {"a", "b"};
constexpr char text[] = "ab";
int bump() { return ++counter + ++depth + ++shared_total; }
int next_id() { static int id; return ++id; }
const char* name(int k) { return k < 2 ? names[k] : text; }
void watch(const int* p) { interrupted_operand = p; }
const int* watched() { return interrupted_operand; }
EOF
if ! out=$("$cxx" -std=c++20 -O2 -fPIE -ffunction-sections -fdata-sections -fno-exceptions \
             -c "$probe_dir/abrupt_end.cpp" -o "$probe_dir/abrupt_end.cpp.o" 2>&1); then
  echo "the probe does not compile:"; echo "$out"; exit 1
fi
found=$(writable "$probe_dir/abrupt_end.cpp.o" | cut -f2 | LC_ALL=C sort | tr '\n' ' ')
want="(anonymous namespace)::counter depth names next_id()::id seeded shared_total "
if [ "$found" != "$want" ]; then
  echo "the check finds in the probe: $found"
  echo "                    and not: $want"
  status=1
fi

for archive in "$@"; do
  [ -f "$archive" ] || { echo "$archive: not built"; status=1; }
done
if found=$(writable "$@") && [ -n "$found" ]; then
  echo "writable data in the driver or the platform layer:"; echo "$found"; status=1
fi
exit $status
