# Shared start of the entry scripts (sourced, not run): strict mode, the repository root as the
# working folder in $here, and the compiler cache and build parallelism every build here uses.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

# Compiler cache shared between clones of the repository (paths are taken relative to it).
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=true
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
