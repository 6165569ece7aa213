# The folder a store unpacks and runs (cmake -P, from the windows_package
# target of the Windows build): the program, Qt's DLLs and the plugins it
# loads, Connector/C, the mingw runtime and Qt's Chinese texts, every binary
# without its debug information, and a zip of the folder beside it.
#   -DEXE=<velmora.exe> -DKIT=<the Windows kit> -DRUNTIME=<dir|dir> -DOUT=<folder>
#   -DSTRIP=<x86_64-w64-mingw32-strip>
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" RUNTIME "${RUNTIME}")
set(folder ${OUT}/Velmora)
file(REMOVE_RECURSE ${folder} ${OUT}/Velmora.zip)
file(MAKE_DIRECTORY ${folder})

# name of the file in the kit or the runtime → where it goes in the folder.
set(beside_exe
    bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll bin/Qt6Sql.dll bin/libmariadb.dll)
set(plugins platforms/qwindows.dll styles/qwindowsvistastyle.dll sqldrivers/qsqlmysql.dll)
set(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)

function(take from to)
    if(NOT EXISTS ${from})
        message(FATAL_ERROR "the package needs ${from}, which is not there")
    endif()
    get_filename_component(dir ${to} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    # Stripped into the folder; the kit keeps its debug information.
    execute_process(COMMAND ${STRIP} --strip-debug -o ${to} ${from} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "stripping ${from} failed")
    endif()
endfunction()

take(${EXE} ${folder}/velmora.exe)
foreach(f IN LISTS beside_exe)
    get_filename_component(name ${f} NAME)
    take(${KIT}/${f} ${folder}/${name})
endforeach()
foreach(f IN LISTS plugins)
    take(${KIT}/plugins/${f} ${folder}/${f})
endforeach()
foreach(f IN LISTS runtime)
    set(found "")
    foreach(dir IN LISTS RUNTIME)
        if(NOT found AND EXISTS ${dir}/${f})
            set(found ${dir}/${f})
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "the mingw runtime's ${f} is in none of ${RUNTIME}")
    endif()
    take(${found} ${folder}/${f})
endforeach()
file(COPY ${KIT}/translations/qtbase_zh_CN.qm DESTINATION ${folder}/translations)

# The zip holds the folder itself, so that it unpacks as "Velmora".
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/Velmora.zip --format=zip Velmora
    WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "zipping ${folder} failed")
endif()
file(SIZE ${OUT}/Velmora.zip size)
math(EXPR mib "${size} / 1048576")
message(STATUS "${OUT}/Velmora.zip: ${mib} MiB")
