# What the scripts in .ci/ share: a line for each step, with the seconds
# since the script began, and a failure that ends the script with a word on
# standard error. A script sets `ci_name`, the prefix of its lines (none for
# .ci/run), and then sources this file from the tree's top directory.
ci_started=$SECONDS

step() {
    printf '== %s%s (at %d s)\n' "${ci_name:+$ci_name: }" "$1" $((SECONDS - ci_started))
}

fail() {
    echo "${ci_name:-ci}: $*" >&2
    exit 1
}
