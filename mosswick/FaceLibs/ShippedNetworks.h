#pragma once
// The network descriptions built into the face service for the networks it ships (alignment, features, quality):
// deciphered (alignment, XTEA) or unmasked (features, quality) with the keys and masks of kelvo/codec/model_key.h
// and handed to the libraries before their set-up. Call once, before UFA::Init and the GlobalInit calls.
void InstallShippedNetworkDescriptions();
