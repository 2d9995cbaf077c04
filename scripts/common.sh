# Set-up shared by the project's commands: the Debian packages the build and the tests need,
# installed when missing (as root), and the configure-and-build step.

ZAPOK_PACKAGES=(cmake ninja-build g++ pkg-config libncurses-dev libgtest-dev libgmock-dev
                tmux ncurses-term genisoimage xorriso libarchive-tools zlib1g-dev clang
                libclang-rt-dev e2fsprogs util-linux mount locales libisal-dev acl
                clang-format groff dpkg-dev lintian file fusefat dosfstools build-essential
                debhelper devscripts bash-completion git iat udftools hfsutils jq)

zapok_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Installs missing packages with apt-get when run as root; otherwise prints the one line to run
# and stops.
ensure_dependencies() {
    local missing=()
    local package
    for package in "${ZAPOK_PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Run this, then try again:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    apt-get update -qq >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
}

# configure DIR [cmake options...]: configures the project in DIR, once.
configure() {
    local dir=$1
    shift
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S "$(zapok_root)" -B "$dir" -G Ninja "$@" >/dev/null
    fi
}

# build DIR [cmake options...]: configures (once) and builds the whole project in DIR.
build() {
    configure "$@"
    cmake --build "$1"
}

# Every C++ source and header of the project, NUL-separated.
cpp_sources() {
    find src tests bench tools fuzz -type f \( -name '*.cc' -o -name '*.h' \) -print0 | sort -z
}

# Fails, naming the files and the command that fixes them, when a C++ file is not formatted as
# .clang-format says.
check_formatting() {
    local files=() unformatted=()
    local file
    while IFS= read -r -d '' file; do files+=("$file"); done < <(cpp_sources)
    # One run over every file; it names each place that is not formatted ("FILE:LINE:COL: ...").
    local report
    if report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then return 0; fi
    for file in "${files[@]}"; do
        grep -qF -- "$file:" <<<"$report" && unformatted+=("$file")
    done
    [ ${#unformatted[@]} -eq 0 ] && unformatted=("(clang-format failed: ${report%%$'\n'*})")
    echo "Not formatted:" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    echo "Run scripts/format to format them, then commit." >&2
    return 1
}
