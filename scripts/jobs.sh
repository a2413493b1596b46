# Sourced by run.sh and test.sh: JOBS is the number of parallel build (and
# test) jobs, every core unless TAVRO_JOBS sets fewer on a shared machine.
JOBS="${TAVRO_JOBS:-$(nproc)}"
case "$JOBS" in
  '' | *[!0-9]* | 0)
    echo "TAVRO_JOBS must be a whole number of jobs (1 or more), not '$JOBS'" >&2
    exit 2 ;;
esac
