// A Windows parent leaves its child no signals or limits: run_grovin_on.h has what a Windows test
// needs beyond run_grovin.
#pragma once

struct parent_state {};
