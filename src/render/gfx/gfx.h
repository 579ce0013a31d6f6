#pragma once
// Everything of the thin Vulkan layer in one include.
#include "render/gfx/command_list.h"
#include "render/gfx/common.h"
#include "render/gfx/descriptors.h"
#include "render/gfx/device.h"
#include "render/gfx/format.h"
#include "render/gfx/memory.h"
#include "render/gfx/pipeline.h"
#include "render/gfx/resources.h"
#include "render/gfx/states.h"
#include "render/gfx/swap_chain.h"
#include "render/gfx/sync.h"
#include "render/gfx/transfer.h"
