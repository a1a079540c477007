#!/usr/bin/env bash
# rsexp-mpi under Slurm, on this machine as a one-node cluster (its CPUs,
# localhost): munged, slurmctld and slurmd started here, docs/scale.md's job
# script submitted as written (only the node and task counts given to
# sbatch), its report compared with the program's; then a job whose time
# limit is too short: Slurm signals it, it saves its checkpoint, requeues
# itself, and ends with the program's report. Every daemon started here is
# stopped at the end, whatever happened. Runs as root (as CI does).
set -euo pipefail
cd "$(dirname "$0")/../.."
. .ci/apt.sh

need cmake ninja-build g++ python3 libopenmpi-dev openmpi-bin slurm-wlm munge

work=$(mktemp -d)
chmod 755 "$work"
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf -- "$work"
}
trap stop_all EXIT

# The programs: the job's and the one its report is checked against (from
# the build folder $BUILD when given, else built here).
build=${BUILD:-$work/build}
if [ -z "${BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRSEXP_WERROR=ON -DRSEXP_MPI=ON \
        -DRSEXP_TESTS=OFF >/dev/null
  cmake --build "$build" --target rsexp rsexp-mpi
fi

# munge: its own key, socket and files, so nothing of the machine's is used.
mkdir -p "$work/munge"
chown munge: "$work/munge" 2>/dev/null || true
mungekey --create --keyfile="$work/munge/munge.key" --force
chown munge: "$work/munge/munge.key" 2>/dev/null || true
socket="$work/munge/munge.socket"
munge_user=munge
id munge >/dev/null 2>&1 || munge_user=root
runuser -u "$munge_user" -- munged --key-file="$work/munge/munge.key" --socket="$socket" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" --seed-file="$work/munge/seed" \
  $([ "$munge_user" = root ] && echo --force)
for _ in $(seq 50); do [ -s "$work/munge/munged.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/munge/munged.pid")")

# slurm.conf for this one node, under the name slurmd gives itself.
host=$(hostname -s)
cpus=$(nproc)
mkdir -p "$work/state" "$work/spool"
export SLURM_CONF="$work/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=ci
SlurmctldHost=$host(127.0.0.1)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=pmix
SwitchType=switch/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
MinJobAge=3600
KillWait=30
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=ci Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -i
for _ in $(seq 100); do [ -s "$work/slurmctld.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmctld.pid")")
slurmd -N "$host"
for _ in $(seq 100); do [ -s "$work/slurmd.pid" ] && break; sleep 0.1; done
pids+=("$(cat "$work/slurmd.pid")")
for _ in $(seq 100); do
  sinfo -h -N -o '%T' | grep -qE '^(idle|mixed)' && break
  sleep 0.3
done
sinfo -N
show_logs() { tail -n 30 "$work/slurmctld.log" "$work/slurmd.log" || true; }

# The job script as docs/scale.md gives it: the first sh block after its
# heading.
awk '/^## Under a batch scheduler/ { on = 1 } on && /^```sh$/ { inside = 1; next } inside && /^```$/ { exit } inside' \
  docs/scale.md >"$work/job.sh"
grep -q '^#SBATCH' "$work/job.sh" || { echo "no job script in docs/scale.md"; exit 1; }

# Waits for job $1 to leave the queue; prints its final state. Slurm holds
# a requeued job for two minutes before it may start again; here it starts
# at once.
wait_job() {
  local id=$1 limit=$2 t=0
  while squeue -h -j "$id" 2>/dev/null | grep -q .; do
    if [ "$(squeue -h -j "$id" -o '%r')" = BeginTime ]; then
      scontrol update JobId="$id" StartTime=now
    fi
    sleep 1
    t=$((t + 1))
    if [ "$t" -ge "$limit" ]; then echo "job $id still queued after ${limit}s" >&2; show_logs; exit 1; fi
  done
  scontrol show job "$id" | tr ' ' '\n' | sed -n 's/^JobState=//p'
}

field() { scontrol show job "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }

masked() { sed 's/^Time taken: .* seconds$/Time taken: T seconds/' "$1"; }

# One job: a folder with the program and a series, the script submitted with
# the node and task counts set, the report compared with the program's.
job() {
  local name=$1 n=$2 nodes=$3 tasks=$4 limit=$5
  shift 5
  local d="$work/$name"
  mkdir -p "$d"
  cp "$build/mpi/rsexp-mpi" "$d/"
  python3 tools/series.py walk "$n" 1 >"$d/series.txt"
  "$build/rsexp" "$d/series.txt" "$d/want.txt" >/dev/null </dev/null
  local id
  id=$(sbatch --parsable --chdir="$d" --nodes="$nodes" --ntasks-per-node="$tasks" \
       --cpus-per-task=$((cpus / tasks)) "$@" "$work/job.sh")
  echo "job $id ($name): N = $n, $nodes node(s), $tasks task(s) a node $*"
  local state
  state=$(wait_job "$id" "$limit")
  echo "job $id: $state, restarts $(field "$id" Restarts)"
  cat "$d"/rsexp-*.log
  ls -l "$d"
  [ "$state" = COMPLETED ] || { show_logs; exit 1; }
  diff <(masked "$d/want.txt") <(masked "$d/report.txt")
  echo "$name: the program's report"
  last_id=$id
}

job documented 20000 1 "$cpus" 300
# The time limit (a minute, Slurm's least) is shorter than the analysis:
# the job is signalled some time into each run (Slurm sends it from a
# periodic check), requeues itself, saves as Slurm ends it, and goes on from
# its checkpoint until it is done.
job requeued 250000 1 "$cpus" 900 --time=1 --signal=B:USR1@45
restarts=$(field "$last_id" Restarts)
[ "$restarts" -ge 1 ] || { echo "the job was never requeued"; exit 1; }
echo "slurm part passed"
