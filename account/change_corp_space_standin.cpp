/*
 * Resets only raise an atomic counter and continuing a switch does nothing, so listeners stay
 * silent.
 */
#include "account/change_corp_space_standin.h"

CChangeCorpSpaceManager::CChangeCorpSpaceManager() = default;
CChangeCorpSpaceManager::~CChangeCorpSpaceManager() = default;

void CChangeCorpSpaceManager::InitChangeCorpspaceTask() { ++m_resets; }
void CChangeCorpSpaceManager::InitNewCoprSpaceInfo() {}
