# Installs the Debian packages the build, the tests, the package check and the run need, when
# they are missing, with one apt-get run. Sourced by scripts/test and scripts/run.
fw_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libudev-dev
  libmuparser-dev libqt6sql6-psql postgresql
  lrzsz socat rsyslog xvfb xauth jq bc python3 procps strace udev
  ccache libasan8 libubsan1 libtsan2 util-linux
  fonts-liberation imagemagick x11-apps
  xdotool xclip wmctrl openbox
  lintian desktop-file-utils man-db bash-completion
)

fw_install_deps() {
  local missing=()
  for p in "${fw_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  # man-db rebuilds its index after every installation and removal of a package with manual
  # pages (the package check installs and removes ours): nothing here searches that index.
  echo "man-db man-db/auto-update boolean false" | $sudo debconf-set-selections 2>/dev/null || true
  $sudo apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# fw_build <build folder> [cmake options...]: configures and builds everything.
# ccache, when installed, with paths relative to the checkout, so that another clone of the
# tree (CI's) reuses what an earlier build compiled.
fw_launcher=()
if command -v ccache >/dev/null 2>&1; then
  fw_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$fw_root}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
  # The targets compile with precompiled headers (-include cmake_pch.hxx): without these
  # relaxations ccache refuses every such call ("could not use precompiled header") and caches
  # almost nothing. Nothing here uses __DATE__ or __TIME__.
  export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi

fw_build() {
  local build_dir="$1"
  shift
  cmake -S "$fw_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${fw_launcher[@]}" "$@" >/dev/null
  cmake --build "$build_dir" --parallel "$(nproc)"
}

# fw_configure <build folder> [cmake options...]: configures a build folder.
fw_configure() {
  local build_dir="$1"
  shift
  cmake -S "$fw_root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${fw_launcher[@]}" "$@" >/dev/null
}

# fw_build_targets <build folder> <targets...>: builds only the named targets of a configured
# folder (the sanitizer builds build their test programs, nothing else).
fw_build_targets() {
  local build_dir="$1"
  shift
  cmake --build "$build_dir" --parallel "$(nproc)" --target "$@"
}
