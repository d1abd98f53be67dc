/**
 * @file agent.h  Call-centre agent status: the provisioned agents,
 *                "agent.list", "agent.set" through the provider's REST
 *                API, and each agent's presence on the line that is its
 *                extension
 *
 * Core thread only.
 */
#pragma once

#include <re.h>

int  agent_init(void);
void agent_close(void);

/* Provisioning: the agents array of each applied configuration (an empty
   object when provisioning stops), and a forgotten identity */
void agent_apply_config(const struct odict *config);
void agent_reset(void);
