# Fails, naming each, when the libraries that the fault tests prove call a file system function
# that the seam does not wrap: its calls would pass the fault loops unfailed and uncounted.
# Run as: cmake -DNM=nm -DWRAPPED="open read ..." -DLIBRARIES="a.a;b.a" -P wrapped_calls.cmake
cmake_minimum_required(VERSION 3.16)
set(FILE_SYSTEM_CALLS
    open open64 openat openat64 openat2 creat creat64 read readv pread pread64 preadv preadv2
    write writev pwrite pwrite64 pwritev pwritev2 lseek lseek64 fstat fstat64 stat stat64 lstat
    lstat64 fstatat fstatat64 statx __xstat __lxstat __fxstat __fxstatat truncate ftruncate
    ftruncate64 fallocate posix_fallocate fsync fdatasync syncfs sync_file_range rename renameat
    renameat2 link linkat symlink symlinkat readlink readlinkat unlink unlinkat mkdir mkdirat
    rmdir chmod fchmod fchmodat chown fchown fchownat lchown utimensat futimens flock fcntl
    fcntl64 lockf mkstemp mkostemp mkstemps mkdtemp tmpfile opendir fdopendir readdir readdir64
    scandir closedir dup dup2 dup3 mmap mmap64 copy_file_range sendfile realpath access faccessat
    fopen fopen64 fdopen freopen fclose fread fwrite fflush fseek fseeko ftell ftello)
separate_arguments(wrapped UNIX_COMMAND "${WRAPPED}")
set(unwrapped "")
foreach(library IN LISTS LIBRARIES)
    execute_process(COMMAND ${NM} -u ${library} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${NM} -u ${library} failed")
    endif()
    string(REGEX MATCHALL "U [A-Za-z0-9_]+" used "${symbols}")
    foreach(entry IN LISTS used)
        string(SUBSTRING "${entry}" 2 -1 name)
        if(name IN_LIST FILE_SYSTEM_CALLS AND NOT name IN_LIST wrapped)
            get_filename_component(short ${library} NAME)
            list(APPEND unwrapped "${short}: ${name}")
        endif()
    endforeach()
endforeach()
# std::filesystem does its file work inside the C++ library, where no --wrap reaches.
foreach(library IN LISTS LIBRARIES)
    execute_process(COMMAND ${NM} -u -C ${library} OUTPUT_VARIABLE symbols)
    if(symbols MATCHES "std::filesystem::")
        get_filename_component(short ${library} NAME)
        list(APPEND unwrapped "${short}: std::filesystem")
    endif()
endforeach()
list(REMOVE_DUPLICATES unwrapped)
list(LENGTH unwrapped count)
if(count GREATER 0)
    list(JOIN unwrapped "\n  " text)
    message(FATAL_ERROR "calls that the fault seam does not wrap:\n  ${text}\n"
                        "Wrap them in tests/fault (FAULT_CALLS and fault.cpp).")
endif()
message(STATUS "every file system call of the proven libraries is wrapped")
