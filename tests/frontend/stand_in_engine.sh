#!/bin/sh
# Stands in for the engine program in the front-end tests. It records how it was started in
# $STANDIN_RECORD (its arguments, NUL-separated; the modes of its file and folder; its open
# descriptors; its folder), then plays the lines of $STANDIN_PLAY:
#   @sleep S     pause S seconds
#   @hang        wait to be killed
#   @wait NAME   wait until the test has made $STANDIN_RECORD/NAME
#   @part TEXT   write TEXT without a newline
#   @stderr TEXT write TEXT to standard error
#   @args        write each argument on a line of its own, as an echo of the options
#   @exit N      end at once with exit code N
#   @die         end at once, killed by a signal
#   anything else: written as a line
record=${STANDIN_RECORD:?}
for a in "$0" "$@"; do printf '%s\0' "$a"; done > "$record/args.part"
stat -c '%a' "$0" > "$record/engine_mode"
stat -c '%a' "$(dirname "$0")" > "$record/dir_mode"
pwd > "$record/cwd"
fds=$(ls -l "/proc/$$/fd")
printf '%s\n' "$fds" > "$record/fds"
mv "$record/args.part" "$record/args"

while IFS= read -r line; do
    case $line in
        '@sleep '*) sleep "${line#@sleep }" ;;
        '@hang') exec sleep 600 ;;
        '@wait '*) while [ ! -e "$record/${line#@wait }" ]; do sleep 0.01; done ;;
        '@part '*) printf '%s' "${line#@part }" ;;
        '@stderr '*) printf '%s\n' "${line#@stderr }" >&2 ;;
        '@args') for a in "$@"; do printf '%s\n' "$a"; done ;;
        '@exit '*) exit "${line#@exit }" ;;
        '@die') kill -KILL $$ ;;
        *) printf '%s\n' "$line" ;;
    esac
done < "${STANDIN_PLAY:?}"
