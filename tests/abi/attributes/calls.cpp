// SPDX-License-Identifier: MIT
// Calls of the interface that the header's attributes let the compiler
// check. Built once as it is, where every call is right and nothing may
// warn, and once per wrong call, selected by CASE_<name>, which must warn.
#include "basesvc.h"

void right_calls(CXosBitsetEvent &group, const char *name)
{
    _bssvc_trace("value=%d name=%s\n", 42, name);
    bs_trace("attr.SCHED_RR\n");
    bs_trace_to_file("%u bytes\n", 16u);
    bs_event_t event = nullptr;
    bs_event_create(name, &event);
    bs_event_wait(&event, 0);
    bs_event_set(&event);
    bs_event_destory(&event);
    char path[BS_PATH_MAX];
    bs_get_proccess_path(path);
    // The attribute concerns the pointer to this record, not its members, so a null entry inside
    // it draws no warning.
    const _bsThreadParam_t param = {nullptr, 0, 0, nullptr};
    bs_thread_t thread = 0;
    bs_thread_create(&param, &thread);
    bs_thread_get_id(&thread);
    unsigned int seen = 0;
    group.wait_event(BITEVENT_WAIT_TIMED, 0x1, &seen, 0);
    // Where the interface accepts null, no warning either.
    bs_mutex_t mutex = nullptr;
    // The name may be null here, but the output may not: CASE_null_mutex_output passes the null
    // the other way round.
    bs_mutex_create(nullptr, &mutex);
    _bsTimerId_t *timer = nullptr;
    bs_timer_create(nullptr, &timer);
    // The last argument of set_event may be null, unlike the output of wait_event in
    // CASE_null_wait_output.
    group.set_event(BITEVENT_OP_OR, 0x1, nullptr);
    CXosBitsetEvent *created = nullptr;
    bs_bitevent_create(name, &created);
    bs_bitevent_wait(BITEVENT_WAIT_TIMED, &seen, created, 0x1, 0);
    bs_bitevent_set(BITEVENT_OP_OR, nullptr, created, 0x1);
    // A null group is refused at run time, so it is no compile-time fault.
    bs_bitevent_wait(BITEVENT_WAIT_TIMED, &seen, nullptr, 0x1, 0);
}

#if defined(CASE_trace_argument_type)
void wrong_call()
{
    // %s wants a pointer to text and gets an int.
    _bssvc_trace("value=%s\n", 42);
}
#elif defined(CASE_trace_missing_argument)
void wrong_call()
{
    // Two conversions but one argument: the second %d has nothing to read.
    bs_trace("%d of %d\n", 1);
}
#elif defined(CASE_trace_to_file_argument_type)
void wrong_call()
{
    bs_trace_to_file("%u\n", "text");
}
#elif defined(CASE_trace_variable_format)
void wrong_call(const char *text)
{
    // The text itself serves as the format, with no arguments to check it against; any % in it
    // would be taken as a conversion.
    _bssvc_trace(text);
}
#elif defined(CASE_null_thread_param)
void wrong_call(bs_thread_t *thread)
{
    // The thread variable comes in as a parameter, so the null param is the only thing here to
    // warn about.
    bs_thread_create(nullptr, thread);
}
#elif defined(CASE_null_event_variable)
void wrong_call()
{
    bs_event_wait(nullptr, 0);
}
#elif defined(CASE_null_group_name)
void wrong_call()
{
    CXosBitsetEvent group(nullptr);
    group.close();
}
#elif defined(CASE_null_wait_output)
void wrong_call(CXosBitsetEvent &group)
{
    group.wait_event(0, 0x1, nullptr, 0);
}
#elif defined(CASE_null_c_group_name)
void wrong_call(CXosBitsetEvent **out)
{
    // Unlike the name of a mutex, the name of a group must not be null.
    bs_bitevent_create(nullptr, out);
}
#elif defined(CASE_null_c_group_variable)
void wrong_call(const char *name)
{
    bs_bitevent_create(name, nullptr);
}
#elif defined(CASE_null_c_wait_output)
void wrong_call(CXosBitsetEvent *group)
{
    // The same null output as in CASE_null_wait_output, but through the C function, where the
    // group is the third argument.
    bs_bitevent_wait(BITEVENT_WAIT_TIMED, nullptr, group, 0x1, 0);
}
#elif defined(CASE_null_path_buffer)
void wrong_call()
{
    bs_get_proccess_path(nullptr);
}
#elif defined(CASE_null_mutex_output)
void wrong_call(const char *name)
{
    bs_mutex_create(name, nullptr);
}
#elif defined(CASE_null_event_output)
void wrong_call(const char *name)
{
    bs_event_create(name, nullptr);
}
#elif defined(CASE_null_thread_output)
void wrong_call(const _bsThreadParam_t *param)
{
    // The reverse of CASE_null_thread_param: the param is passed through and only the output is
    // null.
    bs_thread_create(param, nullptr);
}
#elif defined(CASE_null_thread_id_output)
void wrong_call()
{
    bs_thread_get_id(nullptr);
}
#elif defined(CASE_null_event_set_variable)
void wrong_call()
{
    bs_event_set(nullptr);
}
#elif defined(CASE_null_event_destroy_variable)
void wrong_call()
{
    bs_event_destory(nullptr);
}
#endif
