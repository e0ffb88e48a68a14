# Resources both programs carry.

include "chst.r"

# Result codes that can occur. A list string at the id where one of them
# looks for its text (list code / 100 * 10, index code % 100) fails the build.
known 1001 to 1099 2001 to 2099 3001 to 3099 4001 to 4099 4101 to 4199
      4701 to 4799 4801 to 4899 6001 to 6099 7001 to 7099 9001 to 9099;

# Texts of the result codes.
codes {
    # general and communications
    1002 "Out of memory"
    1007 "Damaged data"
    1012 "Nothing there yet"
    1017 "Not supported, or already pending"
    1019 "Timed out waiting for a lock"
    1027 "The link failed"
    1061 "Carrier lost"

    # files
    4101 "read error"
    4102 "write error"
    4103 "buffer overflow"
    4104 "object is not open"
    4105 "File not found"
    4106 "object already exists"
    4107 "end of data encountered"
    4108 "insufficient memory"
    4109 "cancelled by user"
    4110 "not implemented"
    4111 "cannot open object"
    4112 "cannot create object"
    4113 "error during operation"
    4114 "resource fork not supported"
    4115 "object is already open"
    4116 "operation crosses volumes"
    4117 "access denied"
    4118 "invalid data"
    4119 "specified volume does not exist"
    4120 "object is not a valid directory"
    4121 "program or system limit exceeded"
    4122 "volume type is not supported"
    4123 "volume file information is READ-ONLY"
    4124 "system file information is READ-ONLY"
    4125 "internal program error (bad arguments, memory corrupt, etc.)"
    4126 "network (file system) error"
    4127 "cannot load/run program"
    4128 "seek failed (bad handle?)"

    # resource files
    4701 "Out of memory for the resource file"
    4702 "The resource file is damaged"
    4704 "The resource file is full"
    4705 "Resource not found"

    # memory handles
    4801 "Invalid memory handle"
    4802 "Out of memory for a handle"
    4804 "The memory handle is locked"
}

# Day and month names, Sunday and January first.
string 2432 "Sunday"
string 2433 "Monday"
string 2434 "Tuesday"
string 2435 "Wednesday"
string 2436 "Thursday"
string 2437 "Friday"
string 2438 "Saturday"
string 2439 "Sun"
string 2440 "Mon"
string 2441 "Tue"
string 2442 "Wed"
string 2443 "Thu"
string 2444 "Fri"
string 2445 "Sat"
string 2446 "January"
string 2447 "February"
string 2448 "March"
string 2449 "April"
string 2450 "May"
string 2451 "June"
string 2452 "July"
string 2453 "August"
string 2454 "September"
string 2455 "October"
string 2456 "November"
string 2457 "December"
string 2458 "Jan"
string 2459 "Feb"
string 2460 "Mar"
string 2461 "Apr"
string 2462 "May"
string 2463 "Jun"
string 2464 "Jul"
string 2465 "Aug"
string 2466 "Sep"
string 2467 "Oct"
string 2468 "Nov"
string 2469 "Dec"
