# Sourced by the tests that plant violations for a check (tests/layering, tests/oscalls,
# tests/threadsafety).
#   start_planting
# Makes $work (removed on exit), names $clean inside it for the clean tree and sets status=0.
#   expect_accepted <command>...
# The command (the check of the clean tree) must pass; otherwise prints what it said and sets
# status=1.
#   put <tree> <file> <line>...
# Writes the lines as the file of the tree (its folders made).
#   expect_refused <name> <what was planted> <expected message> <command>...
# The command must fail and print the expected message. Prints "ok: <name>", or what went wrong
# and sets status=1.
expect_refused() {
  local name=$1 planted=$2 expected=$3 out
  shift 3
  if out=$("$@" 2>&1); then
    echo "FAILED: $name ($planted) passed the check"; status=1
  elif ! grep -qF -- "$expected" <<<"$out"; then
    echo "FAILED: $name: expected \"$expected\" in:"; echo "$out"; status=1
  else
    echo "ok: $name"
  fi
}

put() {
  local tree=$1 file=$2; shift 2
  mkdir -p "$(dirname "$tree/$file")"
  printf '%s\n' "$@" >"$tree/$file"
}

expect_accepted() {
  local out
  if ! out=$("$@" 2>&1); then
    echo "FAILED: the clean tree was refused:"; echo "$out"; status=1
  fi
}

start_planting() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  clean=$work/clean
  status=0
}
